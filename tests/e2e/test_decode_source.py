#!/usr/bin/env python3
"""Encoded bodies through -source: the program writes the bytes as the server sent them (gzip,
deflate and bzip2 bodies, whole and in pieces, trailing bytes included), and asks for no encoding,
since -source wants the object itself."""
import bz2
import gzip
import unittest
import zlib

from http_fixture import ScriptedServer, run_norvo

TEXT = b"".join(b"<p>line %d of the page</p>\n" % i for i in range(2000))


def raw_deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def reply(encoding, body, pieces=1):
    head = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: " + encoding +
            b"\r\nContent-Length: %d\r\n\r\n" % len(body))
    step = max(1, len(body) // pieces)
    parts = [head]
    for at in range(0, len(body), step):
        parts += [body[at:at + step], 0.01]
    return parts


CASES = [
    ("gzip whole", b"gzip", gzip.compress(TEXT), 1),
    ("gzip in pieces", b"gzip", gzip.compress(TEXT), 7),
    ("gzip members with trailing bytes", b"x-gzip", gzip.compress(TEXT) + gzip.compress(b"end\n") + b"junk", 3),
    ("zlib deflate", b"deflate", zlib.compress(TEXT), 1),
    ("raw deflate", b"deflate", raw_deflate(TEXT) + b"tail", 4),
    ("bzip2", b"bzip2", bz2.compress(TEXT), 2),
    ("corrupt gzip", b"gzip", gzip.compress(TEXT)[:200] + b"\xff" * 300, 1),
]


class EncodedSource(unittest.TestCase):
    def test_bytes_stay_as_sent(self):
        for name, encoding, body, pieces in CASES:
            with self.subTest(name):
                server = ScriptedServer([[reply(encoding, body, pieces)]])
                try:
                    r = run_norvo(["-source", "http://127.0.0.1:%d/page" % server.port])
                finally:
                    server.close()
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                self.assertEqual(r.stdout, body)
                self.assertEqual(len(server.requests), 1)
                self.assertNotIn(b"accept-encoding", server.requests[0][1].lower())


if __name__ == "__main__":
    unittest.main()
