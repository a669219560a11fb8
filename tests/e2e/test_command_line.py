#!/usr/bin/env python3
"""The program's command line: exact standard output, standard error and exit code of each case, every
run with HOME set to a fresh directory and LANG=C."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

NORVO = os.environ.get("NORVO_BIN", "build/norvo")


def run(args, home=None, env_extra=None, timeout=30):
    own_home = home is None
    if own_home:
        home = tempfile.mkdtemp(prefix="norvo-e2e-")
    env = {"HOME": home, "LANG": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    if env_extra:
        env.update(env_extra)
    try:
        p = subprocess.run([NORVO] + args, stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=timeout)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")
    finally:
        if own_home:
            shutil.rmtree(home, ignore_errors=True)


# (arguments, exit code, standard output, standard error)
CASES = [
    (["-version"], 0, "Norvo 2.22\n", ""),
    (["-VERSION", "-frob"], 0, "Norvo 2.22\n", ""),
    (["-width", "5", "x"], 3, "", "Error parsing option -width: Out of range\n"),
    (["x", "-width"], 3, "", "Error parsing option -width: Parameter expected\n"),
    (["-frob"], 3, "", "Unknown option -frob\n"),
    (["a", "b"], 3, "", "Unknown option b\n"),
    (["-dump", "-source", "x"], 3, "", "Error parsing option -source: Can't use both -dump and -source\n"),
    (["-dump"], 3, "", "URL expected after -dump\n"),
    (["-source"], 3, "", "URL expected after -source\n"),
    (["-g"], 3, "", "Graphics not enabled when compiling\n"),
    (["-mode", "640x480"], 3, "", "Graphics not enabled when compiling\n"),
    (["-g", "-no-g", "-driver", "fb"], 3, "", "Graphics not enabled when compiling\n"),
    (["-g", "-no-g"], 0, "", ""),
    (["-codepage", "utf-8"], 3, "", "Error parsing option -codepage: UTF-8 can't be here\n"),
    (["-codepage", "iso-8859-2"], 0, "", ""),
    (["-lookup", "localhost"], 0, "127.0.0.1\n", ""),
    (["-lookup", "127.0.0.1"], 0, "127.0.0.1\n", ""),
    (["-lookup", "nowhere.onion"], 1, "", "error: host not found\n"),
    (["-lookup", "a", "b"], 3, "", "Error parsing option -lookup: Too many parameters\n"),
    (["-lookup"], 3, "", "Error parsing option -lookup: Parameter expected\n"),
    (["-"], 3, "", "Unknown option -\n"),
    # Typed URLs the parser cannot read, or that name no host, are the user's mistake.
    (["-dump", "http://[::1"], 1, "", "Bad URL syntax\n"),
    (["-source", "http://[::1"], 1, "", "Bad URL syntax\n"),
    (["-dump", "http:///x"], 1, "", "Bad URL syntax\n"),
    (["-dump", "https:///"], 1, "", "Bad URL syntax\n"),
    (["-dump", "ftp:///x"], 1, "", "Bad URL syntax\n"),
    ([], 0, "", ""),
]


class CommandLine(unittest.TestCase):
    def test_cases(self):
        for args, code, out, err in CASES:
            with self.subTest(args=args):
                self.assertEqual(run(args), (code, out, err))

    def test_help_in_every_spelling(self):
        texts = set()
        for spelling in ["-help", "--help", "-?", "-h", "-HELP"]:
            code, out, err = run([spelling])
            self.assertEqual((code, err), (0, ""), spelling)
            texts.add(out)
        self.assertEqual(len(texts), 1)
        text = texts.pop()
        self.assertTrue(text.startswith("norvo [options] URL\n\nOptions are:\n\n -help\n"))
        self.assertTrue(text.endswith("\n") and not text.endswith("\n\n"))
        blocks = [" -help\n", " -version\n", " -lookup ", " -g\n", " -no-g\n", " -driver ", " -dump ",
                  " -width ", " -anonymous\n", " -max-connections ", " -http-proxy ", " -ssl.certificates ",
                  " -bookmarks-file ", " -overwrite-instead-of-scroll ", " -html-assume-codepage ",
                  " -html-g-ignore-document-color ", "\nKeys:\n", "\nKeys for braille terminal:\n"]
        at = 0
        for block in blocks:
            found = text.find(block, at)
            self.assertGreaterEqual(found, 0, block)
            at = found

    def test_dump_that_cannot_load_ends_with_its_state_text(self):
        code, out, err = run(["-dump", "http://127.0.0.1:1/"])
        self.assertEqual(code, 1)
        self.assertEqual(out, "")
        self.assertTrue(err.endswith("\n") and err.count("\n") == 1, repr(err))


if __name__ == "__main__":
    unittest.main()
