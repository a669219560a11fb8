#!/usr/bin/env python3
"""Browsing with keys and mouse on a real terminal (tmux, 80x25) against nginx: Down moves to the
next hyperlink and a typed count repeats it, Enter follows, Left goes back to the same entry, g opens
"Go to URL", q asks "Exit Norvo" and No stays, an SGR click on a hyperlink follows it, the wheel
scrolls, and Q exits 0 with the terminal given back. The status line shows the selected entry's URL,
which is how the tests see which entry is current."""
import os
import shutil
import tempfile
import unittest

from nginx_server import NGINX, free_port, make_readable, nginx_config, start_nginx, stop
from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
NORVO = os.environ.get("NORVO_BIN") or os.path.join(BUILD, "norvo")

# Document line 2k - 2 holds "Line k" (paragraphs parted by empty lines); every fifth has a link.
INDEX = "<html><head><title>Index</title></head><body>\n" + "\n".join(
    f'<p>Line {i} <a href="page{i}.html">link{i}</a></p>' if i % 5 == 1 else f"<p>Line {i}</p>"
    for i in range(1, 61)) + "\n</body></html>\n"


def page(i):
    return (f"<html><head><title>Page {i}</title></head><body><p>This is page {i}.</p>"
            '<p><a href="index.html">back</a></p></body></html>\n')


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(NGINX) and os.path.exists(NORVO),
                     "needs tmux, nginx and norvo")
class DocumentKeys(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        www = os.path.join(cls.dir, "www")
        os.makedirs(www)
        os.makedirs(os.path.join(cls.dir, "tmp"))
        with open(os.path.join(www, "index.html"), "w") as f:
            f.write(INDEX)
        for i in range(1, 61):
            with open(os.path.join(www, f"page{i}.html"), "w") as f:
                f.write(page(i))
        make_readable(cls.dir)
        cls.port = free_port()
        config = nginx_config(cls.dir, f"""  types {{ text/html html; }}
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

    def start(self):
        s = TmuxSession([NORVO, self.url("index.html")], prefix="norvo-keys-")
        self.addCleanup(s.close)
        # The first entry is selected once the page is there.
        s.wait_for("Line 1 link1")
        self.wait_status(s, "page1.html")
        return s

    def wait_status(self, s, path):
        want = self.url(path)
        return s.wait_lines(lambda rows: rows[24].strip() == want, f"status line {want}")

    def test_moving_following_going_back(self):
        s = self.start()
        s.keys("Down")
        self.wait_status(s, "page6.html")
        # A typed count repeats the move: two entries further down.
        s.keys("-l", "2")
        s.keys("Down")
        self.wait_status(s, "page16.html")
        s.keys("Up")
        self.wait_status(s, "page11.html")
        s.keys("Enter")
        s.wait_for("Page 11")
        s.wait_for("This is page 11.")
        # Back: the page comes again with the same entry selected.
        s.keys("Left")
        s.wait_for("Index")
        self.wait_status(s, "page11.html")
        s.keys("-l", "Q")
        self.assertEqual(s.exit_code(), "0")
        self.assertEqual(s.read("before"), s.read("after"))
        self.assertFalse(s.alternate_screen())

    def test_go_to_url_and_the_exit_question(self):
        s = self.start()
        s.keys("-l", "g")
        s.wait_for("Go to URL")
        s.text(self.url("page7.html"))
        s.keys("Enter")
        s.wait_for("This is page 7.")
        s.keys("-l", "q")
        s.wait_for("Do you really want to exit Norvo?")
        self.assertIn("Exit Norvo", s.screen())
        # No (Escape) stays; asking again asks again.
        s.keys("Escape")
        s.wait_gone("Exit Norvo")
        self.assertIn("This is page 7.", s.screen())
        s.keys("-l", "q")
        s.wait_for("Exit Norvo")
        s.keys("Enter")
        self.assertEqual(s.exit_code(), "0")
        self.assertEqual(s.read("before"), s.read("after"))

    def test_mouse_click_and_wheel(self):
        s = self.start()
        # Row 2 of the screen (1-based) is document line 0: "   Line 1 link1"; "link1" at columns
        # 11 to 15. The wheel first: 6 lines down puts "Line 4" (document line 6) on the top row.
        # The mouse takes no events for a moment after it is attached: the first step is sent
        # again until one arrives.
        s.mouse_until(b"\x1b[<65;20;10M", lambda: s.lines()[1].strip() != "Line 1 link1", "a wheel step")
        s.wait_lines(lambda rows: rows[1].strip() == "Line 4", "scrolled by 6 lines")
        s.raw(b"\x1b[<64;20;10M")
        s.wait_lines(lambda rows: rows[1].strip() == "Line 1 link1", "scrolled back")
        # Line 16 with link16 is on document line 30, screen row 32 - out of view; link6 is on
        # document line 10, row 12 (1-based), columns 11 to 15.
        s.raw(b"\x1b[<0;12;12M\x1b[<0;12;12m")
        s.wait_for("This is page 6.")
        s.keys("-l", "Q")
        self.assertEqual(s.exit_code(), "0")


if __name__ == "__main__":
    unittest.main()
