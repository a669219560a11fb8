"""External programs for mailto, telnet, tn3270, magnet and mms URLs on a real terminal:
build/consoletest's external mode follows the URL through the protocol table's handler with a
recording shell script as the protocol program, run in the foreground by the terminal. The script
writes each argument it received as [argument]; a hostile URL must give exactly the expected
arguments and run nothing else."""
import os
import shutil
import tempfile
import time
import unittest

from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
PROGRAM = os.path.join(BUILD, "consoletest")


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(PROGRAM), "needs tmux and build/consoletest")
class ExternalProgramsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="norvo-external-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.record = os.path.join(self.dir, "record")
        self.args = os.path.join(self.dir, "args")
        with open(self.record, "w") as f:
            f.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%%s]' \"$a\"; done > '%s'\n" % self.args)
        os.chmod(self.record, 0o755)

    def follow(self, program, url):
        s = TmuxSession([PROGRAM, "external", program.replace("REC", self.record), url], prefix="norvo-ext-")
        self.addCleanup(s.close)
        return s

    def received(self, program, url):
        s = self.follow(program, url)
        s.wait_for("done, q quits")
        deadline = time.time() + 5
        while not os.path.exists(self.args) and time.time() < deadline:
            time.sleep(0.05)
        with open(self.args) as f:
            got = f.read()
        os.unlink(self.args)
        s.text("q")
        self.assertEqual(s.exit_code(), "0")
        return got

    def test_hostile_urls_reach_the_program_as_plain_arguments(self):
        cases = [
            ("REC -s %", "mailto:joe@example.org", "[-s][joe@example.org]"),
            ("REC %", "mailto:j$(touch${IFS}PWNED)o@ex`touch${IFS}PWNED`.org",
             "[j__touch__IFS_PWNED_o@ex_touch__IFS_PWNED_.org]"),
            ("REC %", "telnet://h:2323/", "[h][2323]"),
            ("REC %", "tn3270://h;touch${IFS}PWNED/", "[h_touch__IFS_PWNED]"),
            ("REC %", "magnet:?xt=urn:btih:1&dn=it's$(touch PWNED)", "[magnet:?xt=urn:btih:1&dn=it's$(touch PWNED)]"),
            ("REC '%'", "magnet:?dn='$(touch PWNED)'", "[magnet:?dn='$(touch PWNED)']"),
            ("REC %", "mms://media.example/a.wmv", "[mms://media.example/a.wmv]"),
        ]
        for program, url, want in cases:
            with self.subTest(url=url):
                self.assertEqual(self.received(program, url), want)
        self.assertFalse(os.path.exists("PWNED"))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "PWNED")))

    def test_option_like_parts_are_bad_urls_and_run_nothing(self):
        cases = [
            ("mailto:-oProxyCommand=x@example.org", "Bad mailto url"),
            ("telnet://-lroot/", "Bad telnet url"),
            ("tn3270://-e/", "Bad tn3270 url"),
            ("mms://h/a;b", "MMS url contains inacceptable characters"),
        ]
        for url, text in cases:
            with self.subTest(url=url):
                s = self.follow("REC %", url)
                s.wait_for(text)
                self.assertTrue(any("Bad URL syntax" in row for row in s.lines()))
                s.keys("Enter")
                s.wait_gone(text)
                s.text("q")
                self.assertEqual(s.exit_code(), "0")
                self.assertFalse(os.path.exists(self.args))

    def test_an_empty_program_says_so(self):
        s = self.follow("", "mailto:a@b.example")
        s.wait_for("No program specified for mail.")
        s.keys("Enter")
        s.wait_gone("No program specified")
        s.text("q")
        self.assertEqual(s.exit_code(), "0")


if __name__ == "__main__":
    unittest.main()
