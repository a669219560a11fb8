#!/usr/bin/env python3
"""-source of ftp URLs against the scripted FTP server: DOS and VMS listings as HTML pages, every
reply path of the login and of the command sequence (with the state text and the retries each one
leads to), the commands sent one line at a time, active mode that ignores a data connection from
another address, and paths that would inject commands."""
import hashlib
import os
import subprocess
import tempfile
import time
import unittest

from ftp_fixture import FtpFixture
from http_fixture import run_norvo

STATE_TEXTS = {
    "bad_response": b"Bad FTP response\n",
    "unavailable": b"FTP service unavailable\n",
    "bad_login": b"Bad FTP login\n",
    "port_failed": b"FTP PORT command failed\n",
    "not_found": b"File not found\n",
    "file_error": b"FTP file error\n",
    "bad_url": b"Bad URL syntax\n",
}


class FtpFixtureTest(unittest.TestCase):
    def fetch(self, script, path, *options, user=""):
        server = FtpFixture(script)
        self.addCleanup(server.close)
        result = run_norvo(list(options) + ["-retries", "2", "-source", server.url(path, user)], timeout=30)
        return server, result

    def test_file_commands_one_line_at_a_time(self):
        server, r = self.fetch({"data": b"file bytes\n"}, "pub/file.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"file bytes\n")
        self.assertEqual(server.verbs(), ["USER anonymous", "PASS somebody@host.domain", "TYPE I", "PASV",
                                          "CWD /", "RETR pub/file.txt"])

    def test_user_password_and_extended_passive(self):
        server, r = self.fetch({"data": b"x"}, "f", "-ftp.use-eprt-epsv", "1", user="me:s%40cret@")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(server.verbs()[:4], ["USER me", "PASS s%40cret", "TYPE I", "EPSV"])

    def test_anonymous_password_setting(self):
        server, r = self.fetch({"data": b"x"}, "f", "-ftp.anonymous-password", "tester@example.org")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(server.verbs()[1], "PASS tester@example.org")

    def test_imitated_browser_sends_its_own_password(self):
        server, r = self.fetch({"data": b"x"}, "f", "-http.fake-firefox", "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(server.verbs()[1], "PASS mozilla@example.com")

    def test_logged_in_without_password(self):
        server, r = self.fetch({"USER": "230 welcome", "data": b"y"}, "f")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(server.verbs(), ["USER anonymous", "TYPE I", "PASV", "CWD /", "RETR f"])

    def test_multi_line_greeting_and_byte_count(self):
        server, r = self.fetch({"greeting": ["220-welcome", "220-to the test", "220 ready"], "data": b"z" * 5000},
                               "big")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"z" * 5000)

    def test_active_mode_ignores_a_stranger(self):
        for extended in ("0", "1"):
            server, r = self.fetch({"data": b"the real bytes", "intruder": b"EVIL"}, "f",
                                   "-ftp.use-passive", "0", "-ftp.use-eprt-epsv", extended)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, b"the real bytes")
            verb = server.verbs()[3]
            self.assertTrue(verb.startswith("EPRT |1|127.0.0.1|" if extended == "1" else "PORT 127,0,0,1,"), verb)

    def test_dos_listing(self):
        listing = (b"01-02-03  10:00AM       <DIR>          docs\r\n"
                   b"01-02-03  10:00AM                 1234 readme.txt\r\n")
        server, r = self.fetch({"data": listing}, "pub/")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(server.verbs()[2:], ["TYPE A", "PASV", "CWD /", "CWD pub", "LIST"])
        self.assertEqual(
            r.stdout,
            b"<html><head><title>/pub/</title></head><body><h2>Directory /pub/</h2><pre>"
            + b"&nbsp;" * 39 + b"<a href=\"../\">..</a>\n"
            b"01-02-03&nbsp;&nbsp;10:00AM" + b"&nbsp;" * 7 + b"&#60;DIR&#62;" + b"&nbsp;" * 10
            + b"<a href=\"./docs/\">docs</a>\n"
            b"01-02-03&nbsp;&nbsp;10:00AM" + b"&nbsp;" * 17 + b"1234&nbsp;<a href=\"./readme.txt\">readme.txt</a>\n")

    def test_vms_listing(self):
        listing = (b"Directory DISK$USER:[PUB]\r\n\r\nREADME.TXT;3  2  1-JAN-2001\r\n"
                   b"SUB.DIR;1  1  1-JAN-2001\r\n")
        server, r = self.fetch({"data": listing}, "")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(server.verbs()[2:], ["TYPE A", "PASV", "CWD /", "LIST"])
        self.assertEqual(
            r.stdout,
            b"<html><head><title>/</title></head><body><h2>Directory /</h2><pre>"
            b"Directory&nbsp;DISK$USER:[PUB]\n\n"
            b"<a href=\"./README.TXT\">README.TXT</a>;3&nbsp;&nbsp;2&nbsp;&nbsp;1-JAN-2001\n"
            b"<a href=\"./SUB/\">SUB</a>.DIR;1&nbsp;&nbsp;1&nbsp;&nbsp;1-JAN-2001\n")

    def test_retr_of_a_directory_becomes_its_listing(self):
        server, r = self.fetch({"RETR": "550 not a plain file", "data": b"-rw-r--r-- 1 u g 1 Jan  5 12:34 f\r\n"},
                               "pub/dir")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"<a href=\"./f\">f</a>", r.stdout)
        # A refused RETR ends its connection; the listing logs in again.
        self.assertEqual(server.connections, 2)
        self.assertEqual(server.verbs(0)[-1], "RETR pub/dir")
        self.assertEqual(server.verbs(1), ["USER anonymous", "PASS somebody@host.domain", "TYPE A", "PASV", "CWD /",
                                           "CWD pub/dir", "LIST"])

    def test_reply_paths(self):
        # script, path, state text, control connections made (-retries 2: a retried failure connects twice)
        cases = [
            ({"greeting": "hello there"}, "f", "bad_response", 1),
            ({"greeting": "421 too many users"}, "f", "unavailable", 2),
            ({"USER": "530 no anonymous"}, "f", "bad_login", 2),
            ({"USER": "421 closing"}, "f", "unavailable", 2),
            ({"USER": "x"}, "f", "bad_response", 1),
            ({"PASS": "530 wrong"}, "f", "bad_login", 1),
            ({"PASS": "421 later"}, "f", "unavailable", 1),
            ({"PASS": "5"}, "f", "bad_response", 1),
            ({"PASV": "500 no passive"}, "f", "port_failed", 1),
            ({"PASV": "227 no port here"}, "f", "bad_response", 2),
            ({"TYPE": "504 odd type", "data": b"ok"}, "f", None, 1),
            ({"CWD": "550 no such directory"}, "pub/", "not_found", 1),
            ({"RETR": "451 local error"}, "f", "file_error", 1),
            ({"LIST": "550 cannot list"}, "dir/", "file_error", 1),
            ({"data": b"0123456789", "cut": 4}, "f", "file_error", 1),
            ({"data": b"x", "final": "552 aborted"}, "f", "file_error", 1),
            ({"RETR": ["150 here it comes", "bad"]}, "f", "bad_response", 1),
        ]
        for script, path, text, connections in cases:
            with self.subTest(script=script, path=path):
                server, r = self.fetch(script, path)
                if text is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                else:
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stderr, STATE_TEXTS[text])
                self.assertEqual(server.connections, connections)

    def test_slow_reader_holds_a_bounded_part_of_the_file(self):
        # 100 MiB into a pipe that nobody reads for two seconds: reading the data connection stops
        # while the writer waits, so the file is never held whole. (The peak also counts this
        # interpreter's pages, which the child had before it ran the program.)
        block = bytes(range(256)) * 4096
        times = 100
        server = FtpFixture({"repeat": (block, times)})
        self.addCleanup(server.close)
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, LANG="C")
            process = subprocess.Popen([os.environ["NORVO_BIN"], "-source", server.url("big")], env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       cwd=home)
            time.sleep(2)
            received = 0
            digest = hashlib.sha256()
            while piece := process.stdout.read(1 << 20):
                received += len(piece)
                digest.update(piece)
            process.stdout.close()
            stderr = process.stderr.read()
            process.stderr.close()
            _, status, usage = os.wait4(process.pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, stderr)
        self.assertEqual(received, len(block) * times)
        self.assertEqual(digest.hexdigest(), hashlib.sha256(block * times).hexdigest())
        self.assertLess(usage.ru_maxrss * 1024, 40 * 1000 * 1000, f"peak {usage.ru_maxrss} kB")

    def test_line_breaks_in_the_path_are_refused(self):
        for path in ("a%0D%0ADELE%20x", "a%0ADELE%20x", "a%0Dx"):
            with self.subTest(path=path):
                server, r = self.fetch({}, path)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, STATE_TEXTS["bad_url"])
                self.assertEqual(server.connections, 0)


if __name__ == "__main__":
    unittest.main()
