#!/usr/bin/env python3
"""norvo URL in a real terminal (tmux) against nginx started here on 127.0.0.1: a page of 40
hyperlinks shows its first lines and the page counter; Space moves to the next page; a resize reflows
HTML but not plain text; a page that arrives slowly is shown before it has all arrived. Skipped when
nginx is missing."""
import os
import shutil
import tempfile
import time
import unittest

from nginx_server import NGINX, free_port, make_readable, nginx_config, start_nginx, stop
from tmux_session import TmuxSession

# A line of text with a word far to the right, and one paragraph that wraps at 80 columns.
LONG_WORDS = " ".join("word%02d" % i for i in range(30))


@unittest.skipUnless(os.path.exists(NGINX), "nginx is not installed")
class SessionView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        os.chmod(cls.dir, 0o755)
        www = os.path.join(cls.dir, "www")
        os.makedirs(www)
        os.makedirs(os.path.join(cls.dir, "tmp"))
        links = "".join('<a href="/n%d.html">link %d</a><br>' % (i, i) for i in range(40))
        cls.write(www, "links.html", "<title>Forty</title>Top of the page<br>" + links)
        cls.write(www, "wrap.html", "<title>Wrap</title>" + LONG_WORDS)
        cls.write(www, "wrap.txt", LONG_WORDS + "\nsecond line\n")
        # 600 lines, about 7 kB, sent at 700 bytes a second: about ten seconds in all.
        cls.write(www, "slow.html", "<title>Slow</title>" + "".join("line %03d<br>" % i for i in range(600)))
        make_readable(cls.dir)
        cls.port = free_port()
        config = nginx_config(cls.dir, f"""  types {{ text/html html; text/plain txt; }}
  access_log off;
""", f"""
  server {{
    listen 127.0.0.1:{cls.port};
    root {www};
    location = /slow.html {{ limit_rate 700; sendfile off; output_buffers 1 1k; }}
  }}""")
        cls.nginx = start_nginx(cls.dir, config, [cls.port])

    @classmethod
    def tearDownClass(cls):
        stop(cls.nginx)
        shutil.rmtree(cls.dir, ignore_errors=True)

    @staticmethod
    def write(www, name, text):
        with open(os.path.join(www, name), "w") as f:
            f.write(text)

    def open(self, path):
        s = TmuxSession([os.environ["NORVO_BIN"], "http://127.0.0.1:%d%s" % (self.port, path)])
        self.addCleanup(s.close)
        return s

    def test_forty_links_show_the_first_page_and_its_counter(self):
        s = self.open("/links.html")
        # 41 lines in a view of 23 (25 rows less the title and status lines): 2 pages.
        rows = s.wait_lines(lambda rows: rows[0].rstrip().endswith("Forty (p1 of 2)"), "page counter")
        # HTML has a margin of 3 columns on each side.
        self.assertEqual(rows[1].rstrip(), "   Top of the page")
        self.assertEqual(rows[2].rstrip(), "   link 0")
        self.assertEqual(rows[23].rstrip(), "   link 21")
        # The first link is selected: the status line describes it.
        s.wait_lines(lambda rows: rows[24].rstrip() == "http://127.0.0.1:%d/n0.html" % self.port, "status line")
        s.keys("Space")
        rows = s.wait_lines(lambda rows: rows[0].rstrip().endswith("Forty (p2 of 2)"), "second page")
        # The view steps a whole page: line 23 on top, "link 22".
        self.assertEqual(rows[1].rstrip(), "   link 22")
        self.assertEqual(rows[18].rstrip(), "   link 39")
        s.keys("Q")
        self.assertEqual(s.exit_code(), "0")

    def test_resize_reflows_html_but_not_plain_text(self):
        html = self.open("/wrap.html")
        # 30 words of 6 letters with spaces between, in 80 columns less two margins of 3: 74 cells
        # hold 10 words (69 cells), an eleventh would need 76.
        rows = html.wait_lines(lambda rows: rows[1].startswith("   word00"), "html shown")
        self.assertEqual(rows[1].rstrip(), "   " + LONG_WORDS[:69])
        html.tmux("resize-window", "-t", "c", "-x", "40", "-y", "25")
        # At 40 columns 34 cells hold exactly 5 words.
        rows = html.wait_lines(lambda rows: rows[1].rstrip() == "   " + LONG_WORDS[:34], "html reflowed")
        self.assertTrue(rows[2].startswith("   word05"), rows[2])

        text = self.open("/wrap.txt")
        rows = text.wait_lines(lambda rows: rows[2].startswith("second line"), "text shown")
        self.assertEqual(rows[1].rstrip(), LONG_WORDS[:80])
        text.tmux("resize-window", "-t", "c", "-x", "40", "-y", "25")
        rows = text.wait_lines(lambda rows: len(rows[1].rstrip()) == 40 and rows[1].startswith("word00"),
                               "text cut at 40 columns")
        self.assertEqual(rows[1], LONG_WORDS[:40])
        self.assertTrue(rows[2].startswith("second line"), rows[2])

    def test_slow_page_is_shown_before_it_ends(self):
        start = time.monotonic()
        s = self.open("/slow.html")
        s.wait_lines(lambda rows: rows[1].startswith("   line 000"), "first lines", timeout=8)
        shown = time.monotonic() - start
        # 600 lines in a view of 23: 27 pages once everything is there.
        s.wait_lines(lambda rows: rows[0].rstrip().endswith("(p1 of 27)"), "whole page", timeout=30)
        ended = time.monotonic() - start
        self.assertGreater(ended, 5, "the transfer was not slow")
        self.assertLess(shown, ended - 3, "shown %.1f s, ended %.1f s" % (shown, ended))


if __name__ == "__main__":
    unittest.main()
