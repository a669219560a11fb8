#!/usr/bin/env python3
"""Cookies end to end: a scripted server sets cookies on a redirect and echoes the Cookie line it
receives; runs that share a home keep persistent cookies (never session ones) in cookies.txt, a
deleting Set-Cookie (also a logout's empty value with a past expiry) removes one from the next
request and from the file, and the modes that must leave the file alone do so. A server sending
100,000 cookies leaves a bounded, well-formed Cookie line; a host with a trailing dot cannot set a
cookie for a public suffix. The file lines are derived from the file format: eight blank-separated
fields, texts in double quotes, the secure flag bare, CR LF line ends."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from fresh_home import NORVO, FreshHomeTest
from http_fixture import ScriptedServer, get_request

DAY = 86400


def reply(status, headers=(), body=b""):
    return (status + b"\r\n" + b"".join(h + b"\r\n" for h in headers) +
            b"Content-Length: %d\r\n\r\n" % len(body) + body)


def cookie_app(request):
    """/start sets a session, a persistent and a path-bound cookie and redirects to /next; /del
    deletes p and redirects to /next; /next (any other path) answers with the Cookie line it got."""
    path = request.split(b" ", 2)[1]
    if path == b"/start":
        return reply(b"HTTP/1.1 302 Found", (b"Set-Cookie: s=1", b"Set-Cookie: p=2; Max-Age=%d" % DAY,
                                             b"Set-Cookie: x=3; Path=/other", b"Location: /next"))
    if path == b"/del":
        return reply(b"HTTP/1.1 302 Found", (b"Set-Cookie: p=gone; Max-Age=0", b"Location: /next"))
    if path.startswith(b"/logout"):
        # The usual deletions of a logout: an empty value with an expiry already past.
        attribute = b"Max-Age=0" if path == b"/logout-max-age" else b"Expires=Thu, 01 Jan 1970 00:00:00 GMT"
        return reply(b"HTTP/1.1 302 Found", (b"Set-Cookie: p=; " + attribute + b"; Path=/", b"Location: /next"))
    m = re.search(rb"\r\nCookie: ([^\r\n]*)", request)
    return reply(b"HTTP/1.1 200 OK", (), m.group(1) if m else b"(none)")


def file_line(name, value, created, expires, domain=b"127.0.0.1", path=b"/", secure=b"0"):
    q = lambda t: b'"' + t + b'"'
    return b" ".join([q(domain), q(domain), q(path), q(name), q(value), secure,
                      q(b"%d" % created), q(b"%d" % expires)]) + b"\r\n"


class Cookies(FreshHomeTest):
    def setUp(self):
        super().setUp()
        os.mkdir(self.cfg)
        self.server = ScriptedServer([[[cookie_app]] * 8])
        self.base = "http://127.0.0.1:%d" % self.server.port

    def tearDown(self):
        self.server.close()
        super().tearDown()

    def fetch(self, path, *options):
        return self.run_norvo(list(options) + ["-source", self.base + path])

    def cookie_file(self):
        try:
            with open(os.path.join(self.cfg, "cookies.txt"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def test_persistent_cookie_outlives_the_run_and_a_deletion_removes_it(self):
        before = int(time.time())
        self.assertEqual(self.fetch("/start"), (0, "s=1; p=2", ""))
        after = int(time.time())
        # The redirected request carries the line where the request format puts it.
        host = b"127.0.0.1:%d" % self.server.port
        self.assertRegex(self.server.requests[1][1], get_request(b"/next", host, (b"Cookie: s=1; p=2",)))
        self.assertNotIn(b"Cookie", self.server.requests[0][1])
        saved = self.cookie_file()
        m = re.fullmatch(rb'"127\.0\.0\.1" "127\.0\.0\.1" "/" "p" "2" 0 "(\d+)" "(\d+)"\r\n', saved)
        self.assertIsNotNone(m, saved)
        created, expires = int(m.group(1)), int(m.group(2))
        self.assertTrue(before <= created <= after)
        self.assertEqual(expires, created + DAY)

        # A second run with the same home sends the saved cookie only and writes the same file back.
        self.assertEqual(self.fetch("/next"), (0, "p=2", ""))
        self.assertEqual(self.cookie_file(), saved)

        # The deletion reaches the redirected request and the file.
        self.assertEqual(self.fetch("/del"), (0, "(none)", ""))
        self.assertEqual(self.cookie_file(), b"")
        self.assertEqual(self.fetch("/next"), (0, "(none)", ""))

    def test_logout_with_an_empty_value_deletes(self):
        for path in ("/logout-max-age", "/logout-expires"):
            with self.subTest(path):
                self.assertEqual(self.fetch("/start"), (0, "s=1; p=2", ""))
                self.assertEqual(self.fetch(path), (0, "(none)", ""))
                self.assertEqual(self.cookie_file(), b"")

    def test_save_cookies_0_writes_nothing_and_sends_no_saved_cookie(self):
        self.assertEqual(self.fetch("/start", "-save-cookies", "0"), (0, "s=1; p=2", ""))
        self.assertTrue(os.path.isdir(self.cfg))
        self.assertIsNone(self.cookie_file())
        old = file_line(b"old", b"1", 1, 4000000000)
        self.write("cookies.txt", old)
        self.assertEqual(self.fetch("/start", "-save-cookies", "0"), (0, "s=1; p=2", ""))
        self.assertEqual(self.cookie_file(), old)
        self.assertEqual(self.fetch("/next"), (0, "old=1", ""))

    def test_options_that_limit_cookies(self):
        now = int(time.time())
        old = file_line(b"old", b"1", now - 2 * DAY, 4000000000)
        new = file_line(b"new", b"2", now - 3600, 4000000000)
        self.write("cookies.txt", old + new)
        # Disabled cookies are neither sent nor taken; the file keeps what it had.
        self.assertEqual(self.fetch("/start", "-enable-cookies", "0"), (0, "(none)", ""))
        self.assertEqual(self.cookie_file(), old + new)
        # An age limit in days counts from when the cookie was set; what is too old is not written.
        self.assertEqual(self.fetch("/next", "-max-cookie-age", "1.5"), (0, "new=2", ""))
        self.assertEqual(self.cookie_file(), new)

    def test_damaged_file_is_read_and_rewritten_well_formed(self):
        good = file_line(b"good", b"1", 5, 4000000000)
        later = file_line(b"good", b"2", 6, 4000000001)
        secure = file_line(b"sec", b"3", 7, 4000000000, secure=b"1")
        damaged = (b"\x00\x01\x02\xff\xfe binary \x1b[2J\x00\r\n" + good +
                   b'"127.0.0.1" "127.0.0.1" "/" "seven" "1" 0 "1"\r\n' +
                   b'"127.0.0.1" "127.0.0.1" "/" "bad" "1" 0 "abc" "4000000000"\r\n' +
                   b'"127.0.0.1" "127.0.0.1" "/" "long" "' + b"L" * 300000 + b'\n' +
                   b"x" * 500000 + b"\n" + secure +
                   b'"127.0.0.1" "127.0.0.1" "/" "old" "1" 0 "1" "2"\n' +
                   b'"127.0.0.1" "127.0.0.1" "/" "ct\\\x07l" "1" 0 "1" "4000000000"\n' +
                   later + b'"127.0.0.1" "unterminated')
        self.write("cookies.txt", damaged)
        # The later line of a name wins; a secure cookie is not sent over http; nothing is shown of
        # the bad time but its text.
        self.assertEqual(self.fetch("/next"), (0, "good=2", "Invalid cookie time 'abc'\n"))
        self.assertEqual(self.cookie_file(), secure + later)

    def test_anonymous_and_proxy_only_runs_leave_the_file_alone(self):
        expired = file_line(b"old", b"1", 1, 2)
        kept = file_line(b"kept", b"1", 1, 4000000000)
        for options, answer in ((["-anonymous"], "s=1; p=2"), (["-only-proxies", "1"], None)):
            with self.subTest(options=options):
                self.write("cookies.txt", expired + kept)
                code, out, err = self.fetch("/start", *options)
                if answer is not None:
                    self.assertEqual((code, out, err), (0, answer, ""))
                self.assertEqual(self.cookie_file(), expired + kept)
        # An ordinary run rewrites it without the expired line.
        self.assertEqual(self.fetch("/next"), (0, "kept=1", ""))
        self.assertEqual(self.cookie_file(), kept)


class CookiesWithoutAConfigurationDirectory(unittest.TestCase):
    def test_nothing_is_written_anywhere(self):
        server = ScriptedServer([[[cookie_app]] * 8])
        work = tempfile.mkdtemp(prefix="norvo-e2e-")
        try:
            home_file = os.path.join(work, "file")
            with open(home_file, "w") as f:
                f.write("not a directory")
            env = {"HOME": home_file, "LANG": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
            p = subprocess.run([NORVO, "-source", "http://127.0.0.1:%d/start" % server.port],
                               stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=30, cwd=work)
            self.assertEqual((p.returncode, p.stdout), (0, b"s=1; p=2"))
            self.assertEqual(os.listdir(work), ["file"])
        finally:
            server.close()
            shutil.rmtree(work, ignore_errors=True)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
class UnreadableCookieFile(unittest.TestCase):
    def test_a_file_the_user_cannot_read_is_not_replaced(self):
        # The configuration directory lets the user replace the file, but not read it: writing back
        # what was (not) read would lose the cookies.
        server = ScriptedServer([[[cookie_app]] * 8])
        home = tempfile.mkdtemp(prefix="norvo-e2e-")
        try:
            cfg = os.path.join(home, "norvo.cfg")
            os.mkdir(cfg)
            path = os.path.join(cfg, "cookies.txt")
            line = file_line(b"p", b"2", 1, 4000000000)
            with open(path, "wb") as f:
                f.write(line)
            os.chmod(path, 0o600)
            os.chmod(cfg, 0o777)
            os.chmod(home, 0o777)
            env = {"HOME": home, "LANG": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
            p = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", NORVO,
                                "-source", "http://127.0.0.1:%d/start" % server.port],
                               stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=30, cwd=home)
            self.assertEqual((p.returncode, p.stdout), (0, b"s=1; p=2"), p.stderr)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), line)
            self.assertEqual(os.stat(path).st_uid, 0)
        finally:
            server.close()
            shutil.rmtree(home, ignore_errors=True)


class HostileCookies(unittest.TestCase):
    def test_a_hundred_thousand_cookies(self):
        # Four heads of 25,000 cookies each (a few too large to keep), then the Cookie line the last
        # request carries: the newest 50 of the one domain, oldest first.
        def app(request):
            path = request.split(b" ", 2)[1]
            if path.startswith(b"/set/"):
                n = int(path[5:])
                cookies = [b"Set-Cookie: c%d=%d" % (n * 25000 + i, i) for i in range(25000)]
                cookies[100] = b"Set-Cookie: big=" + b"b" * 5000
                target = b"/set/%d" % (n + 1) if n < 3 else b"/next"
                return reply(b"HTTP/1.1 302 Found", cookies + [b"Location: " + target])
            m = re.search(rb"\r\nCookie: ([^\r\n]*)", request)
            return reply(b"HTTP/1.1 200 OK", (), m.group(1) if m else b"(none)")

        server = ScriptedServer([[[app]] * 8])
        try:
            with tempfile.TemporaryDirectory() as home:
                env = {"HOME": home, "LANG": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
                result = subprocess.run([NORVO, "-source", "http://127.0.0.1:%d/set/0" % server.port],
                                        stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=60)
        finally:
            server.close()
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        expected = b"; ".join(b"c%d=%d" % (100000 - 50 + i, 25000 - 50 + i) for i in range(50))
        self.assertEqual(result.stdout, expected)
        self.assertEqual(len(server.requests), 5)
        self.assertTrue(server.requests[-1][1].startswith(b"GET /next HTTP/1.1\r\n"))

    def test_no_cookie_for_a_public_suffix_through_a_trailing_dot(self):
        # Through a proxy, so that the names are never looked up: www.example.com. offers cookies for
        # "com." and for "com" and sends the program on to victim.com., which must get neither, and
        # back to itself, which gets both as its own.
        def app(request):
            target = request.split(b" ", 2)[1]
            if target == b"http://www.example.com./set":
                return reply(b"HTTP/1.1 302 Found", (b"Set-Cookie: a=1; domain=.com.", b"Set-Cookie: b=2; domain=.com",
                                                     b"Location: http://victim.com./check"))
            if target == b"http://victim.com./check":
                return reply(b"HTTP/1.1 302 Found", (b"Location: http://www.example.com./next",))
            m = re.search(rb"\r\nCookie: ([^\r\n]*)", request)
            return reply(b"HTTP/1.1 200 OK", (), m.group(1) if m else b"(none)")

        server = ScriptedServer([[[app]] * 8])
        try:
            with tempfile.TemporaryDirectory() as home:
                env = {"HOME": home, "LANG": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
                result = subprocess.run([NORVO, "-http-proxy", "127.0.0.1:%d" % server.port, "-source",
                                         "http://www.example.com./set"],
                                        stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=60)
        finally:
            server.close()
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"a=1; b=2", b""))
        checks = [r for _, r in server.requests if r.startswith(b"GET http://victim.com./check ")]
        self.assertEqual(len(checks), 1, server.requests)
        self.assertNotIn(b"\r\nCookie:", checks[0])

if __name__ == "__main__":
    unittest.main()
