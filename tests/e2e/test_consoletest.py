"""build/consoletest in a detached tmux session of 80x25: keys, mouse reports, resize, Ctrl+Break,
the terminal given back sane, and no CPU used while idle."""
import os
import shutil
import signal
import time
import unittest

from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
PROGRAM = os.path.join(BUILD, "consoletest")


class ConsoleSession(TmuxSession):
    def __init__(self):
        super().__init__([PROGRAM], prefix="norvo-console-")
        self.wait_for("start 80 25")
        self.pid = int(self.read("pid"))


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(PROGRAM), "needs tmux and build/consoletest")
class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.session = ConsoleSession()
        self.addCleanup(self.session.close)

    def assert_tty_given_back(self):
        s = self.session
        self.assertEqual(s.read("before"), s.read("after"))
        after = s.read("after_a").split()
        self.assertIn("icanon", after)
        self.assertIn("echo", after)

    def test_keys_arrive_with_codes_and_modifiers(self):
        s = self.session
        cases = [
            (("F5",), "key -292 0"),
            (("C-Up",), "key -262 2"),
            (("M-x",), "key 88 4"),
            (("BSpace",), "key -257 0"),
            (("S-F1",), "key -288 1"),
            (("BTab",), "key -258 1"),
            (("Escape",), "key -259 0"),
            (("C-c",), "key -512 0"),
            (("-l", "a"), "key 97 0"),
        ]
        for keys, line in cases:
            with self.subTest(keys=keys):
                s.keys(*keys)
                s.wait_for(line)
        # The frame line is drawn with box-drawing characters.
        self.assertIn("\u2500" * 20, s.screen())

    def test_pasted_text_is_marked(self):
        s = self.session
        s.tmux("set-buffer", "hi")
        s.tmux("paste-buffer", "-p", "-t", "c")  # bracketed, since the program asked for it
        s.wait_for("key 104 8")
        s.wait_for("key 105 8")
        s.keys("-l", "j")
        s.wait_for("key 106 0")

    def test_paste_start_without_end_ends_after_a_second(self):
        s = self.session
        s.raw(b"\x1b[200~a")
        s.wait_for("key 97 8")
        time.sleep(1.2)
        s.keys("-l", "q")
        self.assertEqual(s.read("exit"), "0")
        self.assert_tty_given_back()

    def test_mouse_press_and_release_at_a_cell(self):
        s = self.session
        time.sleep(0.4)  # the mouse settles for 300 ms after it is attached
        s.raw(b"\x1b[<0;11;6M\x1b[<0;11;6m")
        s.wait_for("mouse 10 5 0")
        s.wait_for("mouse 10 5 16")
        s.raw(b"\x1b[<2;5;3M\x1b[<2;5;3m")
        s.wait_for("mouse 4 2 2")
        s.wait_for("mouse 4 2 18")
        s.raw(b"\x1b[<65;7;8M")
        s.wait_for("mouse 6 7 9")

    def test_q_restores_the_terminal_and_exits_0(self):
        s = self.session
        s.keys("-l", "q")
        self.assertEqual(s.read("exit"), "0")
        self.assert_tty_given_back()

    def test_ctrl_break_ends_with_exit_4(self):
        s = self.session
        os.kill(s.pid, signal.SIGINT)
        self.assertEqual(s.read("exit"), "4")
        self.assertIn("Exiting on Ctrl+Break", s.read("stderr"))
        self.assert_tty_given_back()

    def test_sigterm_gives_the_terminal_back(self):
        s = self.session
        os.kill(s.pid, signal.SIGTERM)
        self.assertEqual(s.read("exit"), str(128 + signal.SIGTERM))
        self.assert_tty_given_back()

    def test_sighup_gives_the_terminal_back(self):
        s = self.session
        os.kill(s.pid, signal.SIGHUP)
        self.assertEqual(s.read("exit"), str(128 + signal.SIGHUP))
        self.assert_tty_given_back()

    def test_other_ending_signals_give_the_terminal_back(self):
        # Signals whose default action ends the program: the terminal is restored, then the signal
        # ends it as it would have.
        for number in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
                       signal.SIGXCPU):
            with self.subTest(signal=number.name):
                s = self.session if number == signal.SIGUSR1 else ConsoleSession()
                if s is not self.session:
                    self.addCleanup(s.close)
                os.kill(s.pid, number)
                self.assertEqual(s.read("exit"), str(128 + number))
                self.session, saved = s, self.session
                self.assert_tty_given_back()
                self.session = saved
                self.assertEqual(s.tmux("display-message", "-p", "-t", "c", "#{alternate_on}").strip(), "0")
                self.assertEqual(s.tmux("display-message", "-p", "-t", "c", "#{mouse_any_flag}").strip(), "0")

    def test_resize_reaches_the_program(self):
        s = self.session
        s.tmux("resize-window", "-t", "c", "-x", "100", "-y", "30")
        s.wait_for("resize 100 30")

    def test_idle_uses_no_cpu(self):
        s = self.session

        def cpu_ticks():
            with open("/proc/%d/stat" % s.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])  # utime + stime

        before = cpu_ticks()
        time.sleep(10)
        used = cpu_ticks() - before
        # Clock ticks are 1/100 s: a spinning wait would use about 1000 here.
        self.assertLess(used, 10)


if __name__ == "__main__":
    unittest.main()
