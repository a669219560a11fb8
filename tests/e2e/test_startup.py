#!/usr/bin/env python3
"""The program starts and ends cleanly: exit code 0, no text on standard output (at most the
screen-mode sequences of the console), nothing on standard error; and no outcome of start-up closes a
descriptor that the program no longer holds."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = os.environ.get("NORVO_BIN", "build/norvo")


def strace_works():
    if not shutil.which("strace"):
        return False
    # Tracing may be forbidden (containers without ptrace).
    return subprocess.run(["strace", "-o", os.devnull, "true"], capture_output=True).returncode == 0


class StartUp(unittest.TestCase):
    def test_starts_and_ends_cleanly(self):
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, LANG="C")
            result = subprocess.run([BINARY], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=60, cwd=home)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", result.stdout), b"")
        self.assertEqual(result.stderr, b"")

    @unittest.skipUnless(strace_works(), "needs strace")
    def test_no_descriptor_is_closed_twice(self):
        # A double close is silent until the number has been given to another file or socket, which it
        # then closes behind its owner's back: only the system calls show it.
        cases = [([], 0), (["-frob"], 3), (["-g"], 3), (["-dump"], 3), (["-dump", "http://127.0.0.1:1/"], 1)]
        for args, code in cases:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as home:
                trace = os.path.join(home, "trace")
                env = dict(os.environ, HOME=home, LANG="C")
                result = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=close", BINARY, *args],
                                        env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                                        cwd=home)
                self.assertEqual(result.returncode, code)
                with open(trace) as f:
                    bad = [line for line in f if "EBADF" in line]
                self.assertEqual(bad, [])


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
