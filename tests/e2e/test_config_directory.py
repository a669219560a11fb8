#!/usr/bin/env python3
"""Start-up when the configuration directory cannot be used as asked: a CONFIG_DIR that does not exist,
and a HOME that is not a directory. Each warning pauses three seconds, so these cases have their own
file and run beside the others."""
import os
import subprocess
import time
import unittest

from fresh_home import NORVO, FreshHomeTest


class ConfigFiles(FreshHomeTest):
    def test_missing_config_dir_is_reported(self):
        started = time.monotonic()
        code, out, err = self.run_norvo(["-g"], {"CONFIG_DIR": "nowhere"})
        home = self.home.rstrip("/") + "/"
        self.assertEqual(code, 3)
        self.assertEqual(err, "CONFIG_DIR set to nowhere. But directory %snowhere doesn't exist.\n\a"
                              "Graphics not enabled when compiling\n" % home)
        self.assertGreaterEqual(time.monotonic() - started, 2.9)
        self.assertTrue(os.path.isdir(self.cfg))

    def test_unusable_home_is_reported_and_nothing_is_written(self):
        home_file = os.path.join(self.home, "file")
        with open(home_file, "w") as f:
            f.write("not a directory")
        env = {"HOME": home_file, "LANG": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        p = subprocess.run([NORVO, "-g"], stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=30,
                           cwd=self.home)
        self.assertEqual(p.returncode, 3)
        self.assertEqual(p.stderr.decode(), "Unable to find or create norvo config directory. Please check, that "
                         "you have $HOME variable set correctly and that you have write permission to your home "
                         "directory.\n\aGraphics not enabled when compiling\n")
        self.assertEqual(os.listdir(self.home), ["file"])


if __name__ == "__main__":
    unittest.main()
