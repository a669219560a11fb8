#!/usr/bin/env python3
"""Downloads on a real terminal. Against nginx started here: a link to an application/octet-stream
object opens "Unknown type"; Save asks for a file name, writes the file byte-identical and shows the
download window with its progress; an existing name asks before overwriting. Against the scripted
server: a body cut in the middle is resumed with Range and If-Range, and fetched whole again into
the file when the server answers with a changed object; a gzip body decodes into the file beyond
the bound of what is decoded into memory for display; while "Unknown type" waits, reading pauses at
a bound and nothing is lost."""
import gzip
import os
import re
import shutil
import socket
import tempfile
import threading
import time
import unittest

from http_fixture import ScriptedServer
from nginx_server import NGINX, free_port, make_readable, nginx_config, start_nginx, stop
from tmux_session import TmuxSession


def wait_for_file(path, content, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if os.path.exists(path):
            with open(path, "rb") as f:
                if f.read() == content:
                    return True
        time.sleep(0.05)
    return False


class DownloadCase(unittest.TestCase):
    def start(self, url, *options):
        self.out = tempfile.mkdtemp(prefix="norvo-dl-")
        s = TmuxSession([os.environ["NORVO_BIN"], *options, url])
        self.addCleanup(s.close)
        self.addCleanup(shutil.rmtree, self.out, True)
        return s

    def save_as(self, s, name):
        """Answers Save in "Unknown type" and types the name."""
        s.wait_for("Unknown type")
        s.wait_for("application/octet-stream")
        s.keys("Enter")  # Save is the default
        s.wait_for("Save to file")
        s.keys("C-u")
        s.text(os.path.join(self.out, name))
        s.keys("Enter")


@unittest.skipUnless(os.path.exists(NGINX), "nginx is not installed")
class AgainstNginx(DownloadCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        os.chmod(cls.dir, 0o755)
        www = os.path.join(cls.dir, "www")
        os.makedirs(www)
        os.makedirs(os.path.join(cls.dir, "tmp"))
        cls.data = os.urandom(300000)
        cls.slow = os.urandom(600000)
        with open(os.path.join(www, "data.bin"), "wb") as f:
            f.write(cls.data)
        with open(os.path.join(www, "slow.bin"), "wb") as f:
            f.write(cls.slow)
        with open(os.path.join(www, "index.html"), "wb") as f:
            f.write(b'<p><a href="data.bin">the data</a> and <a href="slow.bin">slow</a></p>')
        make_readable(cls.dir)
        cls.port = free_port()
        config = nginx_config(cls.dir, f"""  types {{ application/octet-stream bin; text/html html; }}
  access_log off;
""", f"""
  server {{
    listen 127.0.0.1:{cls.port};
    root {www};
    location = /slow.bin {{ limit_rate 150k; sendfile off; output_buffers 1 8k; }}
  }}""")
        cls.nginx = start_nginx(cls.dir, config, [cls.port])

    @classmethod
    def tearDownClass(cls):
        stop(cls.nginx)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_link_to_octet_stream_saves_and_asks_before_overwriting(self):
        s = self.start("http://127.0.0.1:%d/index.html" % self.port)
        s.wait_for("the data")
        s.keys("Enter")
        self.save_as(s, "data.bin")
        target = os.path.join(self.out, "data.bin")
        self.assertTrue(wait_for_file(target, self.data), "the saved file differs")
        with open(target, "wb") as f:
            f.write(b"mine")
        s.wait_gone("Unknown type")
        s.keys("Enter")
        self.save_as(s, "data.bin")
        s.wait_for("File already exists")
        s.wait_for("[ Overwrite ]  [ Rename ]  [ Cancel ]")
        self.assertIn("already exists. Do you", s.screen())
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"mine", "the file changed before the question was answered")
        s.keys("Enter")  # Overwrite
        self.assertTrue(wait_for_file(target, self.data), "the overwritten file differs")

    def test_download_window_shows_progress(self):
        s = self.start("http://127.0.0.1:%d/slow.bin" % self.port)
        self.save_as(s, "slow.bin")
        screen = s.wait_for("Received")
        s.wait_until(lambda: re.search(r"\[ *\] *\d+%|\d+%", s.screen()) is not None, "a percentage")
        screen = s.screen()
        self.assertIn("Download", screen)
        self.assertIn("[ Background ]", screen)
        self.assertIn("[ Abort ]", screen)
        self.assertIn("Abort and delete file", screen)
        self.assertIn("Elapsed time", screen)
        # nginx sends 150 KiB a second: the window's speed counts what arrived since the download
        # began (never 0 B/s), and with the size known it estimates the time left.
        speed = re.compile(r"Speed (\d+) kB/s")
        s.wait_until(lambda: speed.search(s.screen()) and "estimated time" in s.screen(),
                     "a speed and the estimated time")
        self.assertTrue(50 <= int(speed.search(s.screen()).group(1)) <= 1000, s.screen())
        self.assertTrue(wait_for_file(os.path.join(self.out, "slow.bin"), self.slow, timeout=30), "slow.bin differs")
        s.wait_gone("Received")


BODY = bytes(range(256)) * 400  # 102400 bytes
CHANGED = bytes(reversed(range(256))) * 300


def head(code, length, tag, extra=b""):
    reason = b"OK" if code == 200 else b"Partial Content"
    return (b"HTTP/1.1 %d %s\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n"
            b"Accept-Ranges: bytes\r\nETag: \"%s\"\r\n%s\r\n" % (code, reason, length, tag, extra))


class ResumeAfterCut(DownloadCase):
    """The first answer stops in the middle of the body and the connection closes while the file
    is being written; the program asks for the rest."""

    def run_cut(self, second_reply):
        half = len(BODY) // 2
        script = [
            [[head(200, len(BODY), b"v1"), BODY[:half], 4]],
            [[second_reply]],
            [[head(200, len(CHANGED), b"v2") + CHANGED]],
        ]
        server = ScriptedServer(script)
        self.addCleanup(server.close)
        s = self.start("http://127.0.0.1:%d/file.bin" % server.port)
        self.save_as(s, "file.bin")
        return server, s, half

    def test_resume_asks_for_the_rest_with_if_range(self):
        def rest(request):
            return head(206, len(BODY) - len(BODY) // 2, b"v1",
                        b"Content-Range: bytes %d-%d/%d\r\n" % (len(BODY) // 2, len(BODY) - 1, len(BODY))) + \
                BODY[len(BODY) // 2:]
        server, s, half = self.run_cut(rest)
        target = os.path.join(self.out, "file.bin")
        self.assertTrue(wait_for_file(target, BODY, timeout=30), "the resumed file differs")
        second = server.requests[1][1]
        self.assertIn(b"\r\nRange: bytes=%d-\r\n" % half, second)
        self.assertIn(b'\r\nIf-Range: "v1"\r\n', second)

    def test_changed_object_is_fetched_whole_again(self):
        server, s, half = self.run_cut(lambda request: head(200, len(CHANGED), b"v2") + CHANGED)
        target = os.path.join(self.out, "file.bin")
        self.assertTrue(wait_for_file(target, CHANGED, timeout=30), "the restarted file differs")
        self.assertIn(b'\r\nIf-Range: "v1"\r\n', server.requests[1][1])
        # The whole new object came either as the answer to the resume or to a fresh request.
        self.assertIn(len(server.requests), (2, 3))
        if len(server.requests) == 3:
            self.assertNotIn(b"\r\nRange:", server.requests[2][1])


class EncodedDownload(DownloadCase):
    def test_decodes_past_the_display_bound(self):
        # 10 MiB sent with gzip, where what is decoded into memory stops at 8 MiB (8 times a
        # 1 MiB memory cache): the file gets every decoded byte.
        body = b"".join(b"%08d of the encoded download\n" % i for i in range(10 * 1024 * 1024 // 30 + 1))
        packed = gzip.compress(body, 1)
        reply = (b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Encoding: gzip\r\n"
                 b"Content-Length: %d\r\n\r\n" % len(packed)) + packed
        server = ScriptedServer([[[reply]]])
        self.addCleanup(server.close)
        s = self.start("http://127.0.0.1:%d/file.bin" % server.port, "-memory-cache-size", "1048576")
        self.save_as(s, "file.bin")
        self.assertTrue(wait_for_file(os.path.join(self.out, "file.bin"), body, timeout=30),
                        "the decoded file differs")


class UnansweredQuestion(DownloadCase):
    def test_reading_pauses_while_the_question_waits(self):
        # 100 MB as fast as loopback carries them: while "Unknown type" waits, the fetch goes on
        # only to a bound (the 4 MiB memory cache), so the server stops being read and the program
        # stays small; after Save the file gets every byte.
        size = 100 * 1000 * 1000
        block = bytes(range(256)) * 4096
        sent = [0]
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.addCleanup(listener.close)

        def serve():
            conn, _ = listener.accept()
            with conn:
                data = b""
                while b"\r\n\r\n" not in data:
                    data += conn.recv(4096)
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             b"Content-Length: %d\r\n\r\n" % size)
                while sent[0] < size:
                    piece = block[: size - sent[0]]
                    conn.sendall(piece)
                    sent[0] += len(piece)

        threading.Thread(target=serve, daemon=True).start()
        s = self.start("http://127.0.0.1:%d/big.bin" % listener.getsockname()[1])
        s.wait_for("Unknown type")
        pid = s.read("pid")
        time.sleep(2)
        with open("/proc/%s/status" % pid) as f:
            peak = int(re.search(r"VmHWM:\s*(\d+) kB", f.read()).group(1))
        # What the kernel's socket buffers take besides the bound is a few megabytes.
        self.assertLess(sent[0], 40 * 1000 * 1000)
        self.assertLess(peak * 1024, 40 * 1000 * 1000, "peak %d kB" % peak)
        self.save_as(s, "big.bin")
        want = block * (size // len(block)) + block[: size % len(block)]
        self.assertTrue(wait_for_file(os.path.join(self.out, "big.bin"), want, timeout=60), "the file differs")


if __name__ == "__main__":
    unittest.main()
