#!/usr/bin/env python3
"""The generated tables in src/data/ match their sources: the text tables always (their lists are in
the repository), the character tables when the Debian packages they come from are installed."""

import os
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def installed(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return out.returncode == 0 and "install ok installed" in out.stdout


class GeneratedTablesTest(unittest.TestCase):
    def run_check(self, script):
        out = subprocess.run([sys.executable, os.path.join(ROOT, "tools", script), "--check"],
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    def test_text_tables_are_up_to_date(self):
        self.run_check("gen_texts.py")

    def test_character_tables_are_up_to_date(self):
        missing = [p for p in ("locales", "recode", "sgml-data", "unicode-data") if not installed(p)]
        if missing:
            self.skipTest("not installed: " + " ".join(missing))
        self.run_check("gen_charset_tables.py")

    def test_builtin_roots_are_up_to_date(self):
        # The table follows the package version it records; another installed version is a
        # reason to regenerate, not a failure of this build.
        if not installed("ca-certificates"):
            self.skipTest("not installed: ca-certificates")
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "ca-certificates"], capture_output=True,
                                 text=True).stdout.strip()
        with open(os.path.join(ROOT, "src", "data", "builtin_roots.cpp"), encoding="ascii") as f:
            recorded = f.read()
        if f'builtin_roots_version[] = "{version}"' not in recorded:
            self.skipTest(f"ca-certificates {version} is installed; the table records another version")
        self.run_check("make_builtin_roots.py")

    def test_colour_names_are_up_to_date(self):
        if not installed("python3-webcolors"):
            self.skipTest("not installed: python3-webcolors")
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "python3-webcolors"], capture_output=True,
                                 text=True).stdout.strip()
        with open(os.path.join(ROOT, "src", "data", "colour_names.cpp"), encoding="ascii") as f:
            recorded = f.readline()
        if f"python3-webcolors {version};" not in recorded:
            self.skipTest(f"python3-webcolors {version} is installed; the table records another version")
        self.run_check("gen_colour_names.py")


if __name__ == "__main__":
    unittest.main()
