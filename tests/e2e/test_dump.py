#!/usr/bin/env python3
"""-dump of pages served by nginx and by the scripted server, compared byte for byte with dumps worked
out by hand from the formatting rules: the default margin of 3 and other margins, wrapping at -width
40 and 132, numbered hyperlinks with their list, the no-break space, the output code page, plain
text; and the failures: an unreachable port, a reader that goes away, a missing URL."""
import os
import shutil
import subprocess
import tempfile
import unittest

from http_fixture import ScriptedServer, run_norvo
from nginx_server import NGINX, free_port, make_readable, nginx_config, start_nginx, stop

SENTENCE = "The quick brown fox jumps over the lazy dog and runs far away into the woods."

PAGES = {
    "wrap.html": f"<html><head><title>T</title></head><body>\n<p>{SENTENCE}</p>\n<p>Second paragraph.</p>\n"
                 "</body></html>\n",
    "long.html": f"<p>{SENTENCE} {SENTENCE}</p>",
    "links.html": '<p>See <a href="/one.html">one</a> and <a href="http://example.invalid/two?x=1">two</a>.</p>',
    "wrapped-links.html": '<p>Go to <a href="sub/page.html">the first page of the guide</a> or read '
                          '<a href="/faq.html#top">answers</a> now</p>',
    "big.html": "<p>" + "word " * 60000 + "</p>",
    "ul.html": "<ul><li>one<li>two</ul>",
    "ol.html": "<ol><li>first<li>second</ol>",
    "table.html": "<table border=1><tr><td>a</td><td>bc</td></tr><tr><td>d</td><td>e</td></tr></table>",
    "form.html": '<form action="/find"><input name=q><input type=checkbox name=c value=on>'
                 '<input type=submit value=Go></form>'
                 '<form action="/post" method=post><input type=submit value=Send><input type=reset></form>',
}


@unittest.skipUnless(os.path.exists(NGINX), "nginx is not installed")
class DumpFromNginx(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        www = os.path.join(cls.dir, "www")
        os.makedirs(www)
        os.makedirs(os.path.join(cls.dir, "tmp"))
        for name, text in PAGES.items():
            with open(os.path.join(www, name), "w") as f:
                f.write(text)
        make_readable(cls.dir)
        cls.port = free_port()
        config = nginx_config(cls.dir, f"""  types {{ text/html html; text/plain txt; }}
  access_log off;
""", f"""
  server {{ listen 127.0.0.1:{cls.port}; root {www}; }}""")
        cls.nginx = start_nginx(cls.dir, config, [cls.port])

    @classmethod
    def tearDownClass(cls):
        stop(cls.nginx)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path}"

    def dump(self, path, *options):
        result = run_norvo(["-codepage", "ISO-8859-1", *options, "-dump", self.url(path)])
        self.assertEqual((result.stderr, result.returncode), (b"", 0))
        return result.stdout

    def test_margins_and_wrapping(self):
        # Text runs from the left margin up to the width less the right margin: 34 cells at
        # -width 40 with the default margin of 3; a word that would pass the edge goes to the next
        # line at the rightmost space at or left of it. Paragraphs are parted by one empty line.
        cases = [
            ("wrap.html", ["-width", "40"],
             "   The quick brown fox jumps over the\n"
             "   lazy dog and runs far away into\n"
             "   the woods.\n"
             "\n"
             "   Second paragraph.\n"),
            ("wrap.html", ["-width", "40", "-html-margin", "0"],
             "The quick brown fox jumps over the lazy\n"
             "dog and runs far away into the woods.\n"
             "\n"
             "Second paragraph.\n"),
            ("wrap.html", ["-width", "40", "-html-margin", "9"],
             "         The quick brown fox\n"
             "         jumps over the lazy\n"
             "         dog and runs far away\n"
             "         into the woods.\n"
             "\n"
             "         Second paragraph.\n"),
            ("wrap.html", ["-width", "132"], f"   {SENTENCE}\n\n   Second paragraph.\n"),
            # 126 cells at -width 132: the second sentence breaks after "and".
            ("long.html", ["-width", "132"],
             f"   {SENTENCE} The quick brown fox jumps over the lazy dog and\n"
             "   runs far away into the woods.\n"),
        ]
        for path, options, expected in cases:
            with self.subTest(path=path, options=options):
                self.assertEqual(self.dump(path, *options), expected.encode())

    def test_numbered_links_and_their_list(self):
        base = f"http://127.0.0.1:{self.port}"
        self.assertEqual(self.dump("links.html", "-html-numbered-links", "1"),
                         ("   See [1]one and [2]two.\n"
                          "\nLinks:\n"
                          f"1. {base}/one.html\n"
                          "2. http://example.invalid/two?x=1\n").encode())
        # Without numbers there are no markers and no list.
        self.assertEqual(self.dump("links.html"), b"   See one and two.\n")
        # The markers take cells of their own and wrap with the text; relative URLs are listed
        # resolved against the page.
        self.assertEqual(self.dump("wrapped-links.html", "-html-numbered-links", "1", "-width", "40"),
                         ("   Go to [1]the first page of the\n"
                          "   guide or read [2]answers now\n"
                          "\nLinks:\n"
                          f"1. {base}/sub/page.html\n"
                          f"2. {base}/faq.html#top\n").encode())

    def test_lists_and_a_bordered_table(self):
        # UL: the margin grows by 2 and each item starts with "*" and a no-break space. OL (not
        # nested) keeps the margin; a number up to 9 gets a no-break space first, then "1." and
        # another one.
        self.assertEqual(self.dump("ul.html"), b"     * one\n     * two\n")
        self.assertEqual(self.dump("ol.html"), b"    1. first\n    2. second\n")
        # Columns as wide as their widest cell, one blank on each side, frame characters around and
        # between; the junctions come out through the ASCII table: the top and bottom tees as "-",
        # the side tees as "|", the cross as "+".
        self.assertEqual(self.dump("table.html"),
                         b"   +--------+\n"
                         b"   | a | bc |\n"
                         b"   |---+----|\n"
                         b"   | d | e  |\n"
                         b"   +--------+\n")

    def test_form_entries_in_the_list(self):
        base = f"http://127.0.0.1:{self.port}"
        out = self.dump("form.html", "-html-numbered-links", "1")
        list_start = out.index(b"\nLinks:\n")
        self.assertEqual(out[list_start:],
                         ("\nLinks:\n"
                          "1. Text field, Name q\n"
                          "2. Checkbox, Name c, Value on\n"
                          f"3. Submit form: {base}/find\n"
                          f"4. Post form: {base}/post\n"
                          "5. Reset form\n").encode())

    def test_reader_that_goes_away(self):
        # 300 kB of text: more than a pipe holds, so a write meets the closed pipe.
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, LANG="C")
            result = subprocess.run(["bash", "-c", '"$NORVO_BIN" -dump "$1" | head -c1 >/dev/null; '
                                     'echo "${PIPESTATUS[0]}" >&2', "-", self.url("big.html")],
                                    env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60, cwd=home)
        self.assertEqual(result.stderr, b"Error writing to stdout: Broken pipe.\n1\n")

    def test_whole_big_page(self):
        # Word wrapping of one long paragraph: 15 words of 5 cells fill 74 of the 74 cells.
        out = self.dump("big.html")
        lines = out.split(b"\n")
        self.assertEqual(lines[-1], b"")
        self.assertEqual(lines[0], b"   " + b" ".join([b"word"] * 15))
        self.assertEqual(len(lines) - 1, 4000)
        self.assertEqual(set(lines[:-1]), {lines[0]})


class DumpFromScriptedServer(unittest.TestCase):
    def serve(self, head, body):
        reply = b"HTTP/1.1 200 OK\r\n" + head + b"Content-Length: %d\r\n\r\n" % len(body) + body
        server = ScriptedServer([[[reply]]])
        self.addCleanup(server.close)
        return f"http://127.0.0.1:{server.port}/page"

    def test_code_page_no_break_space_and_plain_text(self):
        cases = [
            # UTF-8 page written in ISO-8859-1; the no-break space comes out as a space.
            (b"Content-Type: text/html; charset=utf-8\r\n", "<p>caf\u00e9 &eacute; a&nbsp;b</p>".encode(),
             "ISO-8859-1", b"   caf\xe9 \xe9 a b\n"),
            # The same letter in CP852, where it is byte 0x82.
            (b"Content-Type: text/html; charset=utf-8\r\n", "<p>caf\u00e9</p>".encode(), "852",
             b"   caf\x82\n"),
            # Plain text keeps its lines and tags, without margins.
            (b"Content-Type: text/plain\r\n", b"line one\n  indented <b>x</b>\n", "ISO-8859-1",
             b"line one\n  indented <b>x</b>\n"),
        ]
        for head, body, page, expected in cases:
            with self.subTest(body=body, page=page):
                result = run_norvo(["-codepage", page, "-dump", self.serve(head, body)])
                self.assertEqual((result.stdout, result.stderr, result.returncode), (expected, b"", 0))

    def test_other_schemes(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "local.html")
            with open(path, "w") as f:
                f.write(f"<p>{SENTENCE}</p>")
            expected = (b"   The quick brown fox jumps over the\n   lazy dog and runs far away into\n"
                        b"   the woods.\n")
            # A local file by its name and by its file: URL.
            for target in (path, "file://" + path):
                with self.subTest(target=target):
                    result = run_norvo(["-width", "40", "-dump", target])
                    self.assertEqual((result.stdout, result.stderr, result.returncode), (expected, b"", 0))
        for url, expected in (("data:text/html,<p>hi <a href=x>there</a>", b"   hi there\n"),
                              ("data:text/plain,<p>hi", b"<p>hi\n")):
            with self.subTest(url=url):
                result = run_norvo(["-dump", url])
                self.assertEqual((result.stdout, result.stderr, result.returncode), (expected, b"", 0))

    def test_unreachable_port_and_missing_url(self):
        result = run_norvo(["-dump", f"http://127.0.0.1:{free_port()}/"])
        self.assertEqual((result.stdout, result.stderr, result.returncode), (b"", b"Connection refused\n", 1))
        result = run_norvo(["-dump"])
        self.assertEqual((result.stdout, result.stderr, result.returncode), (b"", b"URL expected after -dump\n", 3))


if __name__ == "__main__":
    unittest.main()
