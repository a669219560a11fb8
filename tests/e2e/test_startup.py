#!/usr/bin/env python3
"""The program starts and ends cleanly: exit code 0, nothing on standard output or standard error."""
import os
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
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
