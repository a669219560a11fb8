#!/usr/bin/env python3
"""file:// URLs through the program on a tree made here: a regular file byte-identical (a large one
with a bounded peak), a directory
URL without its slash redirected to the page, a name with ':' read as it is, a FIFO refused at once
(no writer ever opens it), an unreadable file (run as an unprivileged user with setpriv, since CI
runs as root), a path relative to the working directory, and data URLs."""
import hashlib
import os
import pwd
import shutil
import subprocess
import tempfile
import unittest

from http_fixture import run_norvo


class LocalFilesTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="norvo-files-")
        self.addCleanup(shutil.rmtree, self.root, True)
        os.chmod(self.root, 0o755)

    def write(self, name, data, mode=0o644):
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def test_regular_file_and_colon_name(self):
        data = bytes(range(256)) * 1000
        path = self.write("a:b.bin", data)
        r = run_norvo(["-source", "file://" + path])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, data)

    def test_large_file_is_read_in_blocks(self):
        # 100 MB into a pipe read as it comes: the file is read as the writer takes it, not whole
        # and then copied, so the peak stays near what a network fetch of it costs. (The peak also
        # counts this interpreter's pages, which the child had before it ran the program.)
        block = os.urandom(1 << 20)
        path = os.path.join(self.root, "large.bin")
        with open(path, "wb") as f:
            for _ in range(100):
                f.write(block)
        want = hashlib.sha256()
        for _ in range(100):
            want.update(block)
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, LANG="C")
            process = subprocess.Popen([os.environ["NORVO_BIN"], "-source", "file://" + path], env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       cwd=home)
            digest = hashlib.sha256()
            received = 0
            while piece := process.stdout.read(1 << 20):
                received += len(piece)
                digest.update(piece)
            process.stdout.close()
            stderr = process.stderr.read()
            process.stderr.close()
            _, status, usage = os.wait4(process.pid, 0)
        self.assertEqual((os.waitstatus_to_exitcode(status), stderr), (0, b""))
        self.assertEqual(received, 100 << 20)
        self.assertEqual(digest.hexdigest(), want.hexdigest())
        self.assertLess(usage.ru_maxrss * 1024, 40 * 1000 * 1000, f"peak {usage.ru_maxrss} kB")

    def test_directory_without_slash_gives_the_page(self):
        os.mkdir(os.path.join(self.root, "d"))
        self.write("d/x y.txt", b"1")
        r = run_norvo(["-source", "file://" + self.root + "/d"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(
            b"<html><head><title>%s/d/</title></head><body><h2>Directory %s/d/</h2>\n<pre>"
            % (self.root.encode(), self.root.encode())), r.stdout)
        self.assertIn(b'<a href="./x y.txt">x&nbsp;y.txt</a>\n', r.stdout)
        self.assertTrue(r.stdout.endswith(b"</pre></body></html>\n"))

    def test_fifo_is_refused_without_blocking(self):
        path = os.path.join(self.root, "fifo")
        os.mkfifo(path)
        r = run_norvo(["-source", "file://" + path], timeout=10)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (1, b"", b"Unknown file type\n"))

    def test_unreadable_file(self):
        setpriv = shutil.which("setpriv")
        if not setpriv:
            self.skipTest("setpriv is missing")
        path = self.write("secret", b"no", 0o600)
        nobody = pwd.getpwnam("nobody")
        home = tempfile.mkdtemp(prefix="norvo-home-")
        self.addCleanup(shutil.rmtree, home, True)
        os.chmod(home, 0o777)
        command = [setpriv, "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups",
                   os.environ["NORVO_BIN"], "-source", "file://" + path]
        if os.geteuid() != 0:
            command = [os.environ["NORVO_BIN"], "-source", "file://" + path]
            os.chmod(path, 0)
        env = dict(os.environ, HOME=home, LANG="C")
        r = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (1, b"", b"Permission denied\n"))

    def test_relative_path_from_the_working_directory(self):
        self.write("here.txt", b"relative\n")
        r = run_norvo(["-source", "here.txt"], cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"relative\n")

    def test_dump_reports_the_outcome(self):
        path = self.write("page.html", b"<p>x</p>")
        r = run_norvo(["-dump", "file://" + path])
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run_norvo(["-dump", "file://" + self.root + "/missing"])
        self.assertEqual((r.returncode, r.stderr), (1, b"No such file or directory\n"))

    def test_data_urls(self):
        cases = [
            ("data:,hello", b"hello"),
            ("data:text/plain;charset=utf-8;base64,aGVs%0AbG8=", b"hello"),
            ("data:;base64,AAEC/w==", b"\x00\x01\x02\xff"),
        ]
        for url, want in cases:
            with self.subTest(url=url):
                r = run_norvo(["-source", url])
                self.assertEqual((r.returncode, r.stdout), (0, want), r.stderr)
        r = run_norvo(["-source", "data:text/plain"])
        self.assertEqual((r.returncode, r.stderr), (1, b"Bad URL syntax\n"))


if __name__ == "__main__":
    unittest.main()
