#!/usr/bin/env python3
"""Encoded bodies through -dump: gzip, x-gzip, deflate (zlib and raw) and bzip2 bodies of HTML and of
plain text, whole and in pieces, are decoded before formatting, so the dump shows the page's text.
A body that cannot be decoded is one line on standard error and exit code 1, with what was decoded
still written."""
import bz2
import gzip
import re
import unittest
import zlib

from http_fixture import ScriptedServer, run_norvo

HTML = b"".join(b"<p>line %d of the page</p>\n" % i for i in range(300))
PLAIN = b"".join(b"plain <b>%d</b>\n" % i for i in range(300))


def raw_deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def reply(encoding, kind, body, pieces):
    head = (b"HTTP/1.1 200 OK\r\nContent-Type: " + kind + b"\r\nContent-Encoding: " + encoding +
            b"\r\nContent-Length: %d\r\n\r\n" % len(body))
    step = max(1, len(body) // pieces)
    parts = [head]
    for at in range(0, len(body), step):
        parts += [body[at:at + step], 0.01]
    return parts


ENCODINGS = [
    (b"gzip", gzip.compress),
    (b"x-gzip", gzip.compress),
    (b"deflate", zlib.compress),
    (b"deflate", raw_deflate),
    (b"bzip2", bz2.compress),
]


class EncodedDump(unittest.TestCase):
    def test_html_and_plain_text_are_decoded(self):
        for encoding, compress in ENCODINGS:
            for kind, text in ((b"text/html", HTML), (b"text/plain", PLAIN)):
                for pieces in (1, 9):
                    with self.subTest(encoding=encoding, kind=kind, pieces=pieces):
                        server = ScriptedServer([[reply(encoding, kind, compress(text), pieces)]])
                        try:
                            r = run_norvo(["-dump", "http://127.0.0.1:%d/page" % server.port])
                        finally:
                            server.close()
                        self.assertEqual(r.returncode, 0, r.stderr)
                        out = r.stdout.decode("latin-1")
                        if kind == b"text/html":
                            self.assertIn("line 0 of the page", out)
                            self.assertIn("line 299 of the page", out)
                        else:
                            # Plain text keeps the tags as typed.
                            self.assertIn("plain <b>0</b>", out)
                            self.assertIn("plain <b>299</b>", out)


    def test_undecodable_body_is_reported(self):
        text = b"".join(b"line %d of the text\n" % i for i in range(20000))
        damaged_gzip = bytearray(gzip.compress(text))
        middle = len(damaged_gzip) // 2
        damaged_gzip[middle:middle + 40] = b"\xff" * 40
        damaged_bzip2 = bytearray(bz2.compress(text))
        middle = len(damaged_bzip2) // 2
        damaged_bzip2[middle:middle + 40] = b"\x00" * 40
        for encoding, body, decoder, message in ((b"gzip", damaged_gzip, b"zlib", rb".+"),
                                                 (b"bzip2", damaged_bzip2, b"bzip2", rb"Error in compressed data")):
            with self.subTest(encoding):
                server = ScriptedServer([[reply(encoding, b"text/plain", bytes(body), 1)]])
                try:
                    r = run_norvo(["-dump", "http://127.0.0.1:%d/t" % server.port])
                finally:
                    server.close()
                self.assertEqual(r.returncode, 1)
                self.assertRegex(r.stderr, rb"^Decompression error: Error decompressing http://127\.0\.0\.1:%d/t with " %
                                 server.port + decoder + b": " + message + rb"\n$")
                if encoding == b"gzip":
                    # The stream is good up to the damage: those lines are written.
                    self.assertTrue(r.stdout.startswith(text[:1000]), r.stdout[:100])


    def test_dump_past_the_decoding_bound_says_so(self):
        # 8 times a 1 MiB memory cache is decoded for formatting; 10 MiB of text is more.
        text = b"".join(b"%08d of the long text\n" % i for i in range(10 * 1024 * 1024 // 24 + 1))
        server = ScriptedServer([[reply(b"gzip", b"text/plain", gzip.compress(text, 1), 1)]])
        try:
            r = run_norvo(["-memory-cache-size", "1048576", "-dump", "http://127.0.0.1:%d/long" % server.port])
        finally:
            server.close()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, b"Decompression error: Error decompressing http://127.0.0.1:%d/long with zlib: "
                                   b"Too large file\n" % server.port)
        self.assertTrue(r.stdout.startswith(text[:100000]))


if __name__ == "__main__":
    unittest.main()
