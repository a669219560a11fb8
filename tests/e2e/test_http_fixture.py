#!/usr/bin/env python3
"""-source against a scripted HTTP server: every case is a row of data with the server's script
(reply bytes, in pieces where that matters), the requests expected on the wire (as patterns, with
the connection each arrived on), and the program's standard output, standard error and exit code."""
import base64
import hashlib
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from http_fixture import ScriptedServer, get_request, run_norvo


def answer(status, headers=(), body=b""):
    return status + b"\r\n" + b"".join(h + b"\r\n" for h in headers) + b"\r\n" + body


def ok(body, extra=()):
    return answer(b"HTTP/1.1 200 OK", (b"Content-Length: %d" % len(body),) + tuple(extra), body)


def chunked(*pieces):
    return [answer(b"HTTP/1.1 200 OK", (b"Transfer-Encoding: chunked",))] + list(pieces)


def serve_blocks(size, block, pause=0.0):
    """A listener whose one connection answers its request with 200 and size bytes of block repeated,
    sleeping pause after each whole block; served from a thread, closed by the caller."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)

    def serve():
        conn, _ = listener.accept()
        with conn:
            data = b""
            while b"\r\n\r\n" not in data:
                data += conn.recv(4096)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size)
            for _ in range(size // len(block)):
                conn.sendall(block)
                if pause:
                    time.sleep(pause)
            conn.sendall(block[: size % len(block)])

    threading.Thread(target=serve, daemon=True).start()
    return listener


def start_source(listener, home):
    """norvo -source on the listener's root, its standard output a pipe for the caller to read."""
    env = dict(os.environ, HOME=home, LANG="C")
    return subprocess.Popen([os.environ["NORVO_BIN"], "-source", "http://127.0.0.1:%d/" % listener.getsockname()[1]],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, cwd=home)


TOKEN = base64.b64encode(b"user:pass")
BAD = (b"", b"Bad HTTP response\n", 1)

# name, path, extra arguments, script, expected requests [(connection, path, extra lines, kwargs)],
# (stdout, stderr, exit code), and whether the server stalls after the script.
CASES = [
    ("plain GET", b"/plain", [], [[[ok(b"hello")]]], [(0, b"/plain", (), {})], (b"hello", b"", 0)),
    ("head arriving in pieces, ending CR LF LF", b"/pieces", [],
     [[[b"HTTP/1.1 200 OK\r", 0.05, b"\nContent-Len", 0.05, b"gth: 3\r\n", 0.05, b"\n", 0.05, b"a", 0.05, b"bc"]]],
     [(0, b"/pieces", (), {})], (b"abc", b"", 0)),
    ("redirect on the kept-alive connection", b"/a", [],
     [[[answer(b"HTTP/1.1 302 Found", (b"Location: /b", b"Content-Length: 0"))], [ok(b"at b")]]],
     [(0, b"/a", (), {}), (0, b"/b", (), {})], (b"at b", b"", 0)),
    # The short wait is for a dead socket only: a live one whose server is slow gets the request once.
    ("slow answer on the kept-alive connection", b"/a", ["-timeout-when-trying-multiple-addresses", "1"],
     [[[answer(b"HTTP/1.1 302 Found", (b"Location: /b", b"Content-Length: 0"))], [2, ok(b"at b")]]],
     [(0, b"/a", (), {}), (0, b"/b", (), {})], (b"at b", b"", 0)),
    ("kept-alive connection closed before the answer: asked again on a new one", b"/a", [],
     [[[answer(b"HTTP/1.1 302 Found", (b"Location: /b", b"Content-Length: 0"))], []], [[ok(b"at b")]]],
     # (A close before the head is also retried without Accept-Charset.)
     [(0, b"/a", (), {}), (0, b"/b", (), {}), (1, b"/b", (), {"charset": False})], (b"at b", b"", 0)),
    ("401 without credentials shows the answer", b"/secret", [],
     [[[answer(b"HTTP/1.1 401 Unauthorized", (b'WWW-Authenticate: Basic realm="r"', b"Content-Length: 6"),
               b"denied")]]],
     [(0, b"/secret", (), {})], (b"denied", b"", 0)),
    ("credentials in the URL", b"user:pass@/secret", [], [[[ok(b"welcome")]]],
     [(0, b"/secret", (b"Authorization: Basic " + TOKEN,), {})], (b"welcome", b"", 0)),
    ("401 to credentials in the URL is not retried", b"user:pass@/secret", [],
     [[[answer(b"HTTP/1.1 401 Unauthorized", (b'WWW-Authenticate: Basic realm="r"', b"Content-Length: 6"),
               b"denied")]]],
     [(0, b"/secret", (b"Authorization: Basic " + TOKEN,), {})], (b"denied", b"", 0)),
    ("chunked with odd but valid sizes", b"/chunked", [],
     [[chunked(b"5\r\nhello\r\n0000", 0.05, b"6\r\n wor", 0.05, b"ld\n", b"A;name=value\r\n0123456789\r",
               0.05, b"\n3 \r\nabc\r\n1 ;x\r\n!\r\nf\r\n", b"FFFFFFFFFFFFFFF\r\n", b"0\r\nX-Trailer: 1\r\n\r\n")]],
     [(0, b"/chunked", (), {})], (b"hello world0123456789abc!FFFFFFFFFFFFFFF", b"", 0)),
    ("chunk size with a sign", b"/c", [], [[chunked(b"-3\r\nabc\r\n0\r\n\r\n")]], [(0, b"/c", (), {})], BAD),
    ("chunk size with a plus", b"/c", [], [[chunked(b"+5\r\nhello\r\n0\r\n\r\n")]], [(0, b"/c", (), {})], BAD),
    ("chunk size with 0x", b"/c", [], [[chunked(b"0x10\r\n0123456789abcdef\r\n0\r\n\r\n")]],
     [(0, b"/c", (), {})], BAD),
    ("empty chunk size", b"/c", [], [[chunked(b"\r\nabc\r\n0\r\n\r\n")]], [(0, b"/c", (), {})], BAD),
    ("chunk size with a tab", b"/c", [], [[chunked(b"3\t\r\nabc\r\n0\r\n\r\n")]], [(0, b"/c", (), {})], BAD),
    ("chunk size beyond the largest body offset", b"/c", [], [[chunked(b"4000000000000001\r\nabc\r\n")]],
     [(0, b"/c", (), {})], BAD),
    ("chunk data not followed by a line end", b"/c", [], [[chunked(b"3\r\nabcd\r\n0\r\n\r\n")]],
     [(0, b"/c", (), {})], (b"abc", b"Bad HTTP response\n", 1)),
    ("100 before the answer", b"/cont", [], [[[b"HTTP/1.1 100 Continue\r\n\r\n", 0.05, ok(b"after")]]],
     [(0, b"/cont", (), {})], (b"after", b"", 0)),
    ("other 1xx", b"/early", [], [[[b"HTTP/1.1 103 Early Hints\r\n\r\n", ok(b"x")]]], [(0, b"/early", (), {})],
     BAD),
    ("204", b"/none", [], [[[answer(b"HTTP/1.1 204 No Content")]]], [(0, b"/none", (), {})],
     (b"", b"No content\n", 0 + 1)),
    ("416 without a resume is an ordinary answer", b"/range", [],
     [[[answer(b"HTTP/1.1 416 Range Not Satisfiable", (b"Content-Length: 4",), b"nope")]]],
     [(0, b"/range", (), {})], (b"nope", b"", 0)),
    ("5xx retried", b"/busy", ["-http-bugs.retry-internal-errors", "1", "-retries", "3"],
     [[[answer(b"HTTP/1.1 503 Busy", (b"Content-Length: 4", b"Connection: close"), b"busy")]]],
     [(0, b"/busy", (), {}), (1, b"/busy", (), {}), (2, b"/busy", (), {})], (b"busy", b"", 0)),
    ("HTTP/1.0 answer read until the close", b"/old", [], [[[b"HTTP/1.0 200 OK\r\n\r\nold style"]]],
     [(0, b"/old", (), {})], (b"old style", b"", 0)),
    ("HTTP/1.0 request", b"/ten", ["-http-bugs.http10", "1"], [[[b"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nten"]]],
     [(0, b"/ten", (), {"version": b"HTTP/1.0", "connection": False})], (b"ten", b"", 0)),
    ("a server of the workaround table is asked again in HTTP/1.0", b"/old-server", [],
     [[[ok(b"first", (b"Server: lighttpd/1.4.59",))]], [[b"HTTP/1.0 200 OK\r\nServer: lighttpd/1.4.59\r\n\r\nagain"]]],
     [(0, b"/old-server", (), {}), (1, b"/old-server", (), {"version": b"HTTP/1.0", "connection": False})],
     (b"again", b"", 0)),
    ("431 is asked again without Accept-Charset", b"/big-head", [],
     [[[answer(b"HTTP/1.1 431 Too Large", (b"Content-Length: 0", b"Connection: close"))]], [[ok(b"small")]]],
     [(0, b"/big-head", (), {}), (1, b"/big-head", (), {"charset": False})], (b"small", b"", 0)),
    ("no head at all", b"/nine", [], [[[b"<p>plain"]]], [(0, b"/nine", (), {})], (b"<p>plain", b"", 0)),
    ("an answer shorter than a status line", b"/tiny", [], [[[b"ok"]]], [(0, b"/tiny", (), {})], (b"ok", b"", 0)),
    ("close before the head", b"/gone", ["-retries", "2"], [[[]]],
     # The first close before a head retries without Accept-Charset, the next one with it again.
     [(0, b"/gone", (), {}), (1, b"/gone", (), {"charset": False}), (2, b"/gone", (), {})],
     (b"", b"Error reading from socket\n", 1)),
    # Once bytes have been written, only the rest of the same object may follow them: whatever the
    # cache mode, the retry asks for it with Range (If-Range when the answer had a validator) and
    # takes nothing but a 206 that continues at that offset.
    ("close mid-body, the retry asks for the rest", b"/resume", [],
     [[[answer(b"HTTP/1.1 200 OK", (b"Content-Length: 10", b"Accept-Ranges: bytes"), b"01234")]],
      [[answer(b"HTTP/1.1 206 Partial", (b"Content-Range: bytes 5-9/10", b"Content-Length: 5"), b"56789")]]],
     [(0, b"/resume", (), {}), (1, b"/resume", (b"Range: bytes=5-",), {})], (b"0123456789", b"", 0)),
    ("close mid-body, a whole 200 to the retry is not spliced on", b"/splice", [],
     [[[answer(b"HTTP/1.1 200 OK", (b"Content-Length: 20",), b"0123456789")]],
      [[ok(b"abcdefghijklmnopqrst")]]],
     [(0, b"/splice", (), {}), (1, b"/splice", (b"Range: bytes=10-",), {})], (b"0123456789", b"Data modified\n", 1)),
    ("close mid-body, the retry is validated by the entity tag", b"/tagged", [],
     [[[answer(b"HTTP/1.1 200 OK", (b"Content-Length: 20", b'ETag: "v1"', b"Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT"),
               b"0123456789")]],
      [[answer(b"HTTP/1.1 206 Partial", (b"Content-Range: bytes 10-19/20", b"Content-Length: 10",
                                         b"Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT"), b"abcdefghij")]]],
     [(0, b"/tagged", (), {}), (1, b"/tagged", (b"Range: bytes=10-", b'If-Range: "v1"'), {})],
     (b"0123456789abcdefghij", b"", 0)),
    ("close mid-body, a weak tag gives way to the date", b"/weak", [],
     [[[answer(b"HTTP/1.1 200 OK", (b"Content-Length: 20", b'ETag: W/"v1"', b"Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT"),
               b"0123456789")]],
      [[answer(b"HTTP/1.1 206 Partial", (b"Content-Range: bytes 10-19/20", b"Content-Length: 10",
                                         b"Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT"), b"abcdefghij")]]],
     [(0, b"/weak", (), {}), (1, b"/weak", (b"Range: bytes=10-", b"If-Range: Mon, 01 Jan 2024 00:00:00 GMT"), {})],
     (b"0123456789abcdefghij", b"", 0)),
    ("close mid-body, a 206 from another offset is refused", b"/offset", [],
     [[[answer(b"HTTP/1.1 200 OK", (b"Content-Length: 20",), b"0123456789")]],
      [[answer(b"HTTP/1.1 206 Partial", (b"Content-Range: bytes 5-19/20", b"Content-Length: 15"), b"56789abcdefghij")]]],
     [(0, b"/offset", (), {}), (1, b"/offset", (b"Range: bytes=10-",), {})], (b"0123456789", b"Bad HTTP response\n", 1)),
    ("close mid-body, a new Last-Modified on the retry is refused", b"/changed", [],
     [[[answer(b"HTTP/1.1 200 OK", (b"Content-Length: 20", b"Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT"), b"0123456789")]],
      [[answer(b"HTTP/1.1 206 Partial", (b"Content-Range: bytes 10-19/20", b"Content-Length: 10",
                                         b"Last-Modified: Tue, 02 Jan 2024 00:00:00 GMT"), b"abcdefghij")]]],
     [(0, b"/changed", (), {}), (1, b"/changed", (b"Range: bytes=10-", b"If-Range: Mon, 01 Jan 2024 00:00:00 GMT"), {})],
     (b"0123456789", b"Data modified\n", 1)),
    ("HTTP/1.0 body cut short by a clean close", b"/short", ["-retries", "1"],
     [[[b"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n01234"]]], [(0, b"/short", (), {})],
     (b"01234", b"Error reading from socket\n", 1)),
    ("HTTP/1.0 body longer than its length is read to the close", b"/long", [],
     [[[b"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n01234"]]], [(0, b"/long", (), {})], (b"01234", b"", 0)),
    ("two different Content-Length fields", b"/two", [],
     [[[b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!"]]], [(0, b"/two", (), {})], BAD),
    ("a Content-Length list of different values", b"/list", [],
     [[[b"HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\nhello!"]]], [(0, b"/list", (), {})], BAD),
    ("a Content-Length beyond the largest body offset", b"/huge", [],
     [[[b"HTTP/1.1 200 OK\r\nContent-Length: 4611686018427387905\r\n\r\nhello"]]], [(0, b"/huge", (), {})],
     BAD),
    ("a Content-Length beyond every 64-bit number", b"/huger", [],
     [[[b"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nhello"]]], [(0, b"/huger", (), {})],
     BAD),
    ("equal Content-Length values are one length", b"/equal", [],
     [[[b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5, 5\r\n\r\nhello"]]], [(0, b"/equal", (), {})],
     (b"hello", b"", 0)),
    ("chunked after another transfer coding", b"/gz", [],
     [[[b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"]]],
     [(0, b"/gz", (), {})], (b"hello", b"", 0)),
    ("chunked in a second Transfer-Encoding field", b"/te2", [],
     [[[b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"]]],
     [(0, b"/te2", (), {})], (b"hello", b"", 0)),
    ("a head that never ends", b"/endless", [], [[[b"HTTP/1.1 200 OK\r\nX: " + b"a" * (1 << 20) + b"a" * 70000]]],
     [(0, b"/endless", (), {})], BAD),
    ("a bare CR in the head", b"/cr", [], [[[b"HTTP/1.1 200 OK\r\nX: a\rb\r\n\r\n"]]], [(0, b"/cr", (), {})], BAD),
    ("an answer starting after the asked offset", b"/later", [],
     [[[answer(b"HTTP/1.1 206 Partial", (b"Content-Range: bytes 3-5/6", b"Content-Length: 3"), b"abc")]]],
     [(0, b"/later", (), {})], BAD),
]


class ScriptedHttp(unittest.TestCase):
    def run_case(self, path, args, script, stall=False):
        server = ScriptedServer(script, stall=stall)
        try:
            if path.startswith(b"user:pass@"):
                url = b"http://user:pass@127.0.0.1:%d%s" % (server.port, path[len(b"user:pass@"):])
            else:
                url = b"http://127.0.0.1:%d%s" % (server.port, path)
            result = run_norvo(args + ["-source", url.decode()])
        finally:
            server.close()
        return server, result

    def check_requests(self, server, expected):
        host = b"127.0.0.1:%d" % server.port
        self.assertEqual(len(server.requests), len(expected), server.requests)
        for (number, request), (want_number, path, extra, kwargs) in zip(server.requests, expected):
            self.assertEqual(number, want_number, request)
            self.assertRegex(request, b"^" + get_request(path, host, extra, **kwargs) + b"$")

    def test_cases(self):
        for name, path, args, script, requests, (stdout, stderr, code) in CASES:
            with self.subTest(name):
                server, result = self.run_case(path, args, script)
                self.assertEqual(result.stdout, stdout)
                self.assertEqual(result.stderr, stderr)
                self.assertEqual(result.returncode, code)
                self.check_requests(server, requests)

    def test_304_to_an_unconditional_request(self):
        # Nothing was cached, so nothing was asked conditionally: a 304 is no answer to that.
        for mode in ("-source", "-dump"):
            with self.subTest(mode):
                server = ScriptedServer([[[answer(b"HTTP/1.1 304 Not Modified")]]])
                try:
                    result = run_norvo([mode, "http://127.0.0.1:%d/n" % server.port])
                finally:
                    server.close()
                self.assertEqual((result.stdout, result.stderr, result.returncode), BAD)
                self.assertEqual(len(server.requests), 1)
                self.assertNotIn(b"If-Modified-Since", server.requests[0][1])

    def test_fragment_is_never_sent(self):
        # Neither to the server, nor to a proxy in its absolute URL, nor in a Referer naming the URL.
        for name, args, proxied in (("direct", [], False), ("through a proxy", [], True),
                                    ("with the URL as Referer", ["-http.referer", "1"], False)):
            with self.subTest(name):
                server = ScriptedServer([[[ok(b"page")]]])
                try:
                    url = "http://127.0.0.1:%d/a.txt?q=1#frag" % server.port
                    proxy = ["-http-proxy", "127.0.0.1:%d" % server.port] if proxied else []
                    result = run_norvo(args + proxy + ["-source", url])
                finally:
                    server.close()
                self.assertEqual((result.stdout, result.stderr, result.returncode), (b"page", b"", 0))
                self.assertEqual(len(server.requests), 1)
                request = server.requests[0][1]
                target = (b"http://127.0.0.1:%d/a.txt?q=1" % server.port) if proxied else b"/a.txt?q=1"
                self.assertTrue(request.startswith(b"GET " + target + b" HTTP/1.1\r\n"), request)
                self.assertNotIn(b"#", request)
                if args:
                    self.assertIn(b"\r\nReferer: http://127.0.0.1:%d/a.txt?q=1\r\n" % server.port, request)

    def test_stall_after_the_head_times_out(self):
        head = answer(b"HTTP/1.1 200 OK", (b"Content-Length: 10", b"Accept-Ranges: bytes"))
        server, result = self.run_case(b"/stall", ["-receive-timeout", "1", "-retries", "2"], [[[head]]], stall=True)
        self.assertEqual(result.stderr, b"Receive timeout\n")
        self.assertEqual(result.returncode, 1)
        self.check_requests(server, [(0, b"/stall", (), {}), (1, b"/stall", (), {})])

    def test_redirect_carries_credentials_only_to_the_same_server(self):
        other = ScriptedServer([[[ok(b"elsewhere")]]])
        try:
            same = b"http://127.0.0.1:%d/b"
            for target, carried in ((same, True), (b"http://127.0.0.1:%d/b" % other.port, False)):
                with self.subTest(carried=carried):
                    other.requests.clear()
                    first = ScriptedServer(None)
                    location = target % first.port if carried else target
                    first.script = [[[answer(b"HTTP/1.1 302 Found", (b"Location: " + location, b"Content-Length: 0"))],
                                     [ok(b"here")]]]
                    try:
                        result = run_norvo(["-source", "http://user:pass@127.0.0.1:%d/a" % first.port])
                    finally:
                        first.close()
                    self.assertEqual(result.returncode, 0, result.stderr)
                    if carried:
                        self.assertEqual(result.stdout, b"here")
                        self.assertIn(b"\r\nAuthorization: Basic " + TOKEN + b"\r\n", first.requests[1][1])
                    else:
                        self.assertEqual(result.stdout, b"elsewhere")
                        self.assertEqual(len(other.requests), 1)
                        self.assertNotIn(b"Authorization", other.requests[0][1])
        finally:
            other.close()

    def test_memory_is_bounded_by_the_arrival_rate_not_the_size(self):
        # 200 MB at most 100 MB/s (a megabyte every 10 ms): the writer drops what it has written every
        # 100 ms, so some 10 MB are held at a time, whatever the size.
        size = 200 * 1000 * 1000
        block = bytes(range(256)) * 4096
        listener = serve_blocks(size, block, pause=0.01)
        digest = hashlib.sha256()
        with tempfile.TemporaryDirectory() as home:
            process = start_source(listener, home)
            received = 0
            while True:
                piece = process.stdout.read(1 << 20)
                if not piece:
                    break
                received += len(piece)
                digest.update(piece)
            process.stdout.close()
            _, status, usage = os.wait4(process.pid, 0)
        listener.close()
        want = hashlib.sha256()
        for _ in range(size // len(block)):
            want.update(block)
        want.update(block[: size % len(block)])
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertEqual(received, size)
        self.assertEqual(digest.hexdigest(), want.hexdigest())
        self.assertLess(usage.ru_maxrss * 1024, 40 * 1000 * 1000, f"peak {usage.ru_maxrss} kB")

    def test_slow_reader_holds_a_bounded_part_of_the_object(self):
        # 100 MB as fast as loopback carries them, into a pipe that nobody reads for two seconds:
        # reading stops while the writer waits, so the object is never held whole. (The peak also
        # counts this interpreter's pages, which the child had before it ran the program.)
        size = 100 * 1000 * 1000
        block = bytes(range(256)) * 4096
        listener = serve_blocks(size, block)
        with tempfile.TemporaryDirectory() as home:
            process = start_source(listener, home)
            time.sleep(2)
            received = 0
            while piece := process.stdout.read(1 << 20):
                received += len(piece)
            process.stdout.close()
            _, status, usage = os.wait4(process.pid, 0)
        listener.close()
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertEqual(received, size)
        self.assertLess(usage.ru_maxrss * 1024, 40 * 1000 * 1000, f"peak {usage.ru_maxrss} kB")

    def test_non_blocking_standard_output_is_waited_for(self):
        # A parent that shares a non-blocking pipe and reads it late: the writer waits until the
        # pipe takes bytes again instead of failing with EAGAIN.
        body = bytes(range(256)) * 4096
        server = ScriptedServer([[[ok(body)]]])
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            with tempfile.TemporaryDirectory() as home:
                env = dict(os.environ, HOME=home, LANG="C")
                process = subprocess.Popen([os.environ["NORVO_BIN"], "-source", "http://127.0.0.1:%d/" % server.port],
                                           env=env, stdin=subprocess.DEVNULL, stdout=write_end,
                                           stderr=subprocess.PIPE, cwd=home)
                os.close(write_end)
                time.sleep(1)
                received = b""
                while piece := os.read(read_end, 1 << 16):
                    received += piece
                stderr = process.stderr.read()
                process.stderr.close()
                code = process.wait()
        finally:
            os.close(read_end)
            server.close()
        self.assertEqual(stderr, b"")
        self.assertEqual(code, 0)
        self.assertEqual(received, body)

    def test_standard_output_closed_at_start(self):
        # Descriptor 1 is reopened on /dev/null at start; the output must still fail as the
        # closed descriptor would.
        for mode in ("-source", "-dump"):
            with self.subTest(mode):
                server = ScriptedServer([[[ok(b"<p>text")]]])
                try:
                    with tempfile.TemporaryDirectory() as home:
                        env = dict(os.environ, HOME=home, LANG="C")
                        result = subprocess.run(["sh", "-c", 'exec "$0" "$@" >&-', os.environ["NORVO_BIN"], mode,
                                                 "http://127.0.0.1:%d/" % server.port],
                                                env=env, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                                timeout=60, cwd=home)
                finally:
                    server.close()
                self.assertEqual(result.stderr, b"Error writing to stdout: Bad file descriptor.\n")
                self.assertEqual(result.returncode, 1)

    def test_proxy_refusing_the_tunnel(self):
        # A 407 to CONNECT through -https-proxy without a terminal to ask for the password: there is
        # no page to show, only the failure.
        for name, headers in (("with a realm", (b'Proxy-Authenticate: Basic realm="p"', b"Content-Length: 0")),
                              ("without a realm", (b"Content-Length: 0",))):
            with self.subTest(name):
                proxy = ScriptedServer([[[answer(b"HTTP/1.1 407 Proxy Authentication Required", headers)]]])
                try:
                    result = run_norvo(["-https-proxy", "127.0.0.1:%d" % proxy.port, "-source", "https://127.0.0.1:1/x"])
                finally:
                    proxy.close()
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, b"HTTPS forwarding failed\n")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(len(proxy.requests), 1)
                self.assertTrue(proxy.requests[0][1].startswith(b"CONNECT 127.0.0.1:1 HTTP/1.1\r\n"), proxy.requests)

    def test_https_to_a_plain_server_is_an_ssl_error(self):
        # The server answers every connection in plain HTTP at once: each handshake fails, through
        # the four downgrade levels of every try, and no HTTP request is ever sent.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        received = []

        listener.settimeout(30)

        def serve():
            for _ in range(4):
                try:
                    conn, _ = listener.accept()
                except OSError:
                    return
                with conn:
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain")
                    conn.settimeout(2)
                    try:
                        received.append(conn.recv(65536))
                    except OSError:
                        received.append(b"")

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        try:
            result = run_norvo(["-retries", "1", "-source", "https://127.0.0.1:%d/" % listener.getsockname()[1]])
        finally:
            listener.close()
            thread.join(5)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (1, b"", b"SSL error\n"))
        self.assertEqual(len(received), 4)
        self.assertFalse(any(b"GET" in r for r in received))

    def test_connection_refused(self):
        result = run_norvo(["-source", "http://127.0.0.1:1/"])
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, b"Connection refused\n")
        self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
