#!/usr/bin/env python3
"""-source of finger URLs against a finger server played here on 127.0.0.1: the query line with and
without a user, the whole reply until the server closes, and a refused connection."""
import socket
import threading
import unittest

from http_fixture import run_norvo


class FingerServer:
    def __init__(self, reply):
        self.reply = reply
        self.queries = []
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                query = b""
                while b"\n" not in query:
                    piece = conn.recv(1024)
                    if not piece:
                        break
                    query += piece
                self.queries.append(query)
                conn.sendall(self.reply)

    def close(self):
        self.sock.close()


class FingerTest(unittest.TestCase):
    def test_query_and_reply(self):
        reply = b"Login: alice\r\nPlan:\r\n" + b"x" * 100000 + b"\r\n"
        for user, query in (("alice@", b"/W alice\r\n"), ("", b"/W\r\n")):
            with self.subTest(user=user):
                server = FingerServer(reply)
                self.addCleanup(server.close)
                r = run_norvo(["-source", "finger://%s127.0.0.1:%d/" % (user, server.port)])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, reply)
                self.assertEqual(server.queries, [query])

    def test_refused_connection(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        r = run_norvo(["-retries", "1", "-source", "finger://127.0.0.1:%d/" % port])
        self.assertEqual((r.returncode, r.stderr), (1, b"Connection refused\n"))


if __name__ == "__main__":
    unittest.main()
