#!/usr/bin/env python3
"""The program starts and ends cleanly: exit code 0, no text on standard output (at most the
screen-mode sequences of the console), nothing on standard error."""
import os
import re
import subprocess
import sys
import tempfile
import unittest


class StartUp(unittest.TestCase):
    def test_starts_and_ends_cleanly(self):
        binary = os.environ["NORVO_BIN"]
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, LANG="C")
            result = subprocess.run([binary], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=60, cwd=home)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", result.stdout), b"")
        self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
