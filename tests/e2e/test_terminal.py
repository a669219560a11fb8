"""The terminal on the real console, in a detached tmux session of 80x25: norvo starts and quits
cleanly, and "build/consoletest windows" (a stack of test windows) checks routing, resize, Ctrl+L, and foreground
and background programs."""
import os
import shutil
import tempfile
import time
import unittest

from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
NORVO = os.environ.get("NORVO_BIN") or os.path.join(BUILD, "norvo")
CONSOLETEST = os.path.join(BUILD, "consoletest")
WINDOWTEST = CONSOLETEST + " windows"


class Session(TmuxSession):
    def __init__(self, program, environment=""):
        super().__init__(program, environment, prefix="norvo-terminal-")


def tty_given_back(test, session):
    test.assertEqual(session.read("exit"), "0")
    test.assertEqual(session.read("before"), session.read("after"))
    test.assertFalse(session.alternate_screen())


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(NORVO), "needs tmux and norvo")
class NorvoTerminalTest(unittest.TestCase):
    def setUp(self):
        self.session = Session(NORVO)
        self.addCleanup(self.session.close)
        self.session.wait_until(self.session.alternate_screen, "the program's screen")

    def test_q_exits_0_with_the_terminal_restored(self):
        s = self.session
        self.assertEqual(s.screen().strip(), "")
        # q asks first; Yes (Enter) exits.
        s.keys("-l", "q")
        s.wait_for("Exit Norvo")
        s.keys("Enter")
        tty_given_back(self, s)
        self.assertEqual(s.read("stderr"), "")

    def test_resize_and_ctrl_l_keep_it_running(self):
        s = self.session
        s.tmux("resize-window", "-t", "c", "-x", "100", "-y", "30")
        s.keys("C-l")
        s.keys("-l", "Q")
        tty_given_back(self, s)


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(CONSOLETEST), "needs tmux and build/consoletest")
class WindowStackTest(unittest.TestCase):
    def start(self, environment=""):
        self.session = Session(WINDOWTEST, environment)
        self.addCleanup(self.session.close)
        self.session.wait_for("windows: 0 size 80x25")
        return self.session

    def test_keys_go_to_the_top_window_and_ctrl_c_to_the_bottom(self):
        s = self.start()
        s.keys("-l", "p")
        s.wait_for("window 1")
        s.keys("-l", "p")
        s.wait_for("window 2")
        s.keys("-l", "a")
        shown = s.wait_for("got: kind 1 x 97 y 0")
        self.assertIn("bottom got: kind 1 x 112 y 0", shown)  # the first p went to the bottom
        s.keys("C-c")
        s.wait_for("bottom got: kind 1 x -512 y 0")
        s.keys("-l", "x")
        s.wait_for("windows: 1")
        self.assertNotIn("window 2", s.screen())
        s.keys("-l", "q")
        tty_given_back(self, s)

    def test_resize_redraws_every_window(self):
        s = self.start()
        s.keys("-l", "p")
        s.wait_for("window 1")
        s.tmux("resize-window", "-t", "c", "-x", "100", "-y", "30")
        shown = s.wait_for("windows: 1 size 100x30")
        self.assertIn("window 1", shown)
        self.assertIn("\u2554" + "\u2550" * 34 + "\u2557", shown)

    def test_ctrl_l_redraws_identically(self):
        s = self.start()
        s.keys("-l", "p")
        s.wait_for("window 1")
        s.keys("-l", "p")
        s.wait_for("window 2")
        before = s.screen(attributes=True)
        s.keys("C-l")
        # Ctrl+L reaches no window as a key: the bottom window still shows the last key it got.
        time.sleep(0.5)
        self.assertEqual(s.screen(attributes=True), before)
        s.keys("C-l", "C-l")
        time.sleep(0.5)
        self.assertEqual(s.screen(attributes=True), before)
        # Text written to the terminal behind the program's back is painted over.
        tty = s.tmux("display-message", "-p", "-t", "c", "#{pane_tty}").strip()
        with open(tty, "w") as f:
            f.write("\033[12;3HGARBAGE")
        s.wait_for("GARBAGE")
        s.keys("C-l")
        s.wait_until(lambda: s.screen(attributes=True) == before, "the screen repainted", 5)
        s.keys("-l", "q")
        tty_given_back(self, s)

    def test_foreground_program_shows_its_output_and_the_screen_comes_back(self):
        s = self.start("CONSOLETEST_FOREGROUND='echo HELLO; sleep 1'")
        s.keys("-l", "p")
        s.wait_for("window 1")
        s.keys("-l", "f")
        s.wait_until(lambda: "HELLO" in s.screen() and not s.alternate_screen(), "HELLO on the normal screen")
        shown = s.wait_for("window 1")
        self.assertTrue(s.alternate_screen())
        self.assertNotIn("HELLO", shown)
        self.assertIn("windows: p push", shown)
        s.keys("-l", "q")
        tty_given_back(self, s)

    def test_ctrl_c_and_ctrl_backslash_interrupt_only_the_foreground_program(self):
        # The terminal's interrupt keys reach the whole foreground group: the program ends, the
        # browser takes its screen back and goes on.
        for key in ("C-c", "C-\\"):
            with self.subTest(key=key):
                s = self.start("CONSOLETEST_FOREGROUND='echo RUNNING; sleep 30'")
                s.keys("-l", "f")
                s.wait_until(lambda: "RUNNING" in s.screen() and not s.alternate_screen(), "the program running")
                s.keys(key)
                s.wait_until(s.alternate_screen, "the screen back", 5)
                s.wait_for("windows: 0 size 80x25")
                s.keys("-l", "q")
                tty_given_back(self, s)
                s.close()

    def test_settings_changed_by_a_program_are_undone_at_exit(self):
        s = self.start("CONSOLETEST_FOREGROUND='stty -echo -icanon; echo CHANGED'")
        s.keys("-l", "f")
        s.wait_until(lambda: "CHANGED" in s.screen() or s.alternate_screen(), "the program run")
        s.wait_until(s.alternate_screen, "the screen back", 5)
        s.wait_for("windows: 0 size 80x25")
        s.keys("-l", "q")
        tty_given_back(self, s)

    def test_keys_keep_working_while_a_background_program_runs(self):
        marker = tempfile.mktemp(prefix="norvo-bg-")
        s = self.start(f"CONSOLETEST_BACKGROUND='sleep 4; echo > {marker}'")
        started = time.monotonic()
        s.keys("-l", "b")
        s.keys("-l", "p")
        s.wait_for("window 1", timeout=3)
        s.keys("-l", "a")
        s.wait_for("got: kind 1 x 97 y 0", timeout=3)
        self.assertLess(time.monotonic() - started, 3.5)
        self.assertFalse(os.path.exists(marker))
        s.wait_until(lambda: os.path.exists(marker), "the background program's end", 10)
        os.unlink(marker)
        s.keys("-l", "q")
        tty_given_back(self, s)


if __name__ == "__main__":
    unittest.main()
