#!/usr/bin/env python3
"""Objects past 2 GiB and 4 GiB offsets: a 3 GiB body from a scripted server through -source into a
pipe, the same body saved as a download on a real terminal, and a sparse 3 GiB local file through
-source. Every byte arrives in order (each 1 MiB block carries its own index, so a block dropped,
repeated or moved changes the digest), the exit is 0 with nothing on standard error, and the peak
stays near what a small fetch costs (printed for the record)."""
import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

from test_downloads import DownloadCase

BLOCK = 1 << 20
SIZE = 3 << 30
BASE = bytes(range(256)) * (BLOCK // 256)


def block(i):
    return i.to_bytes(8, "big") + BASE[8:]


def expected_digest():
    digest = hashlib.sha1()
    for i in range(SIZE // BLOCK):
        digest.update(block(i))
    return digest.hexdigest()


class LargeBodyServer:
    """Answers every request with the whole 3 GiB body, as fast as the reader takes it."""

    def __init__(self, content_type=b"text/plain"):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.requests = []
        self.content_type = content_type
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        with conn:
            data = b""
            while b"\r\n\r\n" not in data:
                piece = conn.recv(4096)
                if not piece:
                    return
                data += piece
            self.requests.append(data)
            try:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                             % (self.content_type, SIZE))
                for i in range(SIZE // BLOCK):
                    conn.sendall(block(i))
            except OSError:
                pass

    def close(self):
        self.listener.close()


def source_into_pipe(url):
    """Runs -source URL, reading standard output as it comes: (exit code, stderr, bytes, sha1, peak kB)."""
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, LANG="C")
        process = subprocess.Popen([os.environ["NORVO_BIN"], "-source", url], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=home)
        digest = hashlib.sha1()
        received = 0
        while piece := process.stdout.read(BLOCK):
            received += len(piece)
            digest.update(piece)
        process.stdout.close()
        stderr = process.stderr.read()
        process.stderr.close()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
    return os.waitstatus_to_exitcode(status), stderr, received, digest.hexdigest(), usage.ru_maxrss


class LargeObjects(DownloadCase):
    @classmethod
    def setUpClass(cls):
        cls.want = expected_digest()

    def test_source_of_a_3_gib_body(self):
        server = LargeBodyServer()
        self.addCleanup(server.close)
        code, stderr, received, digest, peak = source_into_pipe("http://127.0.0.1:%d/big.txt" % server.port)
        print("-source of 3 GiB over HTTP: peak %d kB" % peak, file=sys.stderr)
        self.assertEqual((code, stderr), (0, b""))
        self.assertEqual(received, SIZE)
        self.assertEqual(digest, self.want)
        self.assertEqual(len(server.requests), 1)
        self.assertLess(peak * 1024, 40 * 1000 * 1000, "peak %d kB" % peak)

    def test_download_of_a_3_gib_body(self):
        server = LargeBodyServer(b"application/octet-stream")
        self.addCleanup(server.close)
        s = self.start("http://127.0.0.1:%d/big.bin" % server.port)
        self.save_as(s, "big.bin")
        target = os.path.join(self.out, "big.bin")
        s.wait_until(lambda: os.path.exists(target) and os.path.getsize(target) >= SIZE and
                     "Received" not in s.screen(), "the download to end", timeout=240)
        with open("/proc/%s/status" % s.read("pid")) as f:
            peak = int(f.read().split("VmHWM:")[1].split()[0])
        print("download of 3 GiB: peak %d kB" % peak, file=sys.stderr)
        self.assertEqual(os.path.getsize(target), SIZE)
        digest = hashlib.sha1()
        with open(target, "rb") as f:
            while piece := f.read(BLOCK):
                digest.update(piece)
        self.assertEqual(digest.hexdigest(), self.want)
        self.assertEqual(len(server.requests), 1)

    def test_source_of_a_sparse_3_gib_file(self):
        root = tempfile.mkdtemp(prefix="norvo-sparse-")
        self.addCleanup(shutil.rmtree, root, True)
        path = os.path.join(root, "sparse.bin")
        with open(path, "wb") as f:
            f.truncate(SIZE - 4)
            f.seek(SIZE - 4)
            f.write(b"tail")
        want = hashlib.sha1()
        zeros = bytes(BLOCK)
        for _ in range(SIZE // BLOCK - 1):
            want.update(zeros)
        want.update(zeros[:-4] + b"tail")
        code, stderr, received, digest, peak = source_into_pipe("file://" + path)
        print("-source of a 3 GiB local file: peak %d kB" % peak, file=sys.stderr)
        self.assertEqual((code, stderr), (0, b""))
        self.assertEqual(received, SIZE)
        self.assertEqual(digest, want.hexdigest())
        self.assertLess(peak * 1024, 40 * 1000 * 1000, "peak %d kB" % peak)


if __name__ == "__main__":
    unittest.main()
