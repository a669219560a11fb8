"""Program tests that run norvo with HOME set to a fresh directory of their own and LANG=C."""
import os
import shutil
import subprocess
import tempfile
import unittest

NORVO = os.environ.get("NORVO_BIN", "build/norvo")


class FreshHomeTest(unittest.TestCase):
    """self.home is a new directory for every test; self.cfg the configuration directory in it."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="norvo-e2e-")
        self.cfg = os.path.join(self.home, "norvo.cfg")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def run_norvo(self, args, env_extra=None):
        """The exit code, standard output and standard error (bytes as Latin-1 text)."""
        env = {"HOME": self.home, "LANG": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        if env_extra:
            env.update(env_extra)
        p = subprocess.run([NORVO] + args, stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=30)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")

    def write(self, name, text):
        """Writes the bytes into a file of the configuration directory."""
        with open(os.path.join(self.cfg, name), "wb") as f:
            f.write(text)
