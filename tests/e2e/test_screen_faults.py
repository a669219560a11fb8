#!/usr/bin/env python3
"""What the user sees on a real terminal (tmux): the terminal's cursor follows a dialog field's
cursor when nothing else changes, "Formatting document" shows while a large page formats, typed
URLs the parser cannot read say "Bad URL syntax" and an empty one does nothing, a Keys box taller
than the screen keeps its frame and button on it, the mouse's back and forward buttons go through
the history, and End pressed while a page loads follows its end until the page is there."""
import os
import shutil
import tempfile
import threading
import time
import unittest

from http_fixture import ScriptedServer
from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
NORVO = os.environ.get("NORVO_BIN") or os.path.join(BUILD, "norvo")


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(NORVO), "needs tmux and norvo")
class ScreenFaults(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="norvo-screen-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return "file://" + path

    def start(self, *args, columns=80, rows=25):
        s = TmuxSession([NORVO, *args], prefix="norvo-screen-", columns=columns, rows=rows)
        self.addCleanup(s.close)
        return s

    def open_go_to_url(self, s):
        s.keys("g")
        s.wait_for("Enter URL")
        # The 80x25 Go to URL box: content 60 wide from column 10, its field on row 11.
        s.wait_cursor((10, 11))

    def test_cursor_follows_the_field_cursor(self):
        s = self.start()
        time.sleep(0.3)
        self.open_go_to_url(s)
        s.text("abcdef")
        s.wait_cursor((16, 11))
        # Each of these moves only the cursor; no cell changes.
        for key, want in [("Left", (15, 11)), ("Left", (14, 11)), ("Home", (10, 11)), ("Right", (11, 11)),
                          ("End", (16, 11))]:
            s.keys(key)
            s.wait_cursor(want)
        s.keys("Home", "Right")
        s.wait_cursor((11, 11))
        s.text("X")
        s.wait_for("aXbcdef")
        s.wait_cursor((12, 11))

    def test_cursor_follows_the_braille_reading_position(self):
        home = os.path.join(self.dir, "home")
        os.makedirs(os.path.join(home, "norvo.cfg"), 0o700)
        with open(os.path.join(home, "norvo.cfg", "user.cfg"), "w") as f:
            f.write('terminal "screen" 2 2 1 default\n')  # flags 2: a braille terminal
        url = self.write("text.html", "<html><body><p>First line of text.</p><p>Second line.</p></body></html>")
        s = TmuxSession([NORVO, url], prefix="norvo-screen-", environment=f"HOME={home} TERM=screen")
        self.addCleanup(s.close)
        s.wait_for("Second line.")
        # The reading position is document line 0, column 0, shown from row 1 (the title is on row 0).
        s.wait_cursor((0, 1))
        # Each key moves the reading position only; no cell changes.
        for key, want in [("Right", (1, 1)), ("Right", (2, 1)), ("Down", (2, 2)), ("Left", (1, 2)),
                          ("Up", (1, 1))]:
            s.keys(key)
            s.wait_cursor(want)

    def test_formatting_document_shows_while_a_large_table_formats(self):
        rows = "".join(f"<tr><td>r{i}</td><td>cell {i}</td></tr>\n" for i in range(60000))
        url = self.write("table.html", f"<html><body><table border=1>{rows}</table></body></html>")
        s = self.start(url)
        s.wait_for("cell 1 ", timeout=30)
        s.wait_gone("Formatting document", timeout=30)
        s.keys("C-r")
        # The object holds more than 999999 bytes: the text comes before the formatting, which
        # takes long enough to be seen.
        s.wait_until(lambda: "Formatting document" in s.lines()[24], "Formatting document on the status line",
                     timeout=10)
        s.wait_gone("Formatting document", timeout=30)

    def test_typed_urls_that_do_not_parse_and_an_empty_one(self):
        s = self.start()
        time.sleep(0.3)
        self.open_go_to_url(s)
        s.text("http://[::1")
        s.keys("Enter")
        shown = s.wait_for("Bad URL syntax")
        self.assertNotIn("Internal error", shown)
        s.keys("Enter")
        s.wait_gone("Bad URL syntax")
        # OK on an empty field: nothing is loaded and no box opens.
        self.open_go_to_url(s)
        s.keys("Enter")
        s.wait_gone("Enter URL")
        time.sleep(1)
        shown = s.screen()
        self.assertNotIn("Error", shown)
        self.assertNotIn("file:", shown)

    def test_keys_box_on_a_small_screen_keeps_frame_and_button(self):
        s = self.start(columns=70, rows=16)
        time.sleep(0.3)
        s.keys("F1")
        rows = s.wait_lines(lambda rows: "[ OK ]" in rows[13], "the OK button on row 13")
        # 16 rows: the box starts at the top, its double frame on rows 1 to 14, the text from row 3
        # and as much of it as fits above the empty row and the button.
        self.assertIn("╔", rows[1])
        self.assertIn(" Keys ", rows[1])
        self.assertIn("ESC       display menu", rows[3])
        self.assertIn("╚", rows[14])
        self.assertEqual(rows[12].strip(" ║"), "")
        s.keys("Enter")
        s.wait_gone("Keys")

    def test_back_and_forward_mouse_buttons(self):
        self.write("two.html", "<html><head><title>Two</title></head><body><p>This is page two.</p></body></html>")
        one = self.write("one.html", '<html><head><title>One</title></head><body>'
                         '<p>Page one <a href="two.html">to two</a></p></body></html>')
        s = self.start(one)
        s.wait_for("Page one")
        s.keys("Enter")
        s.wait_for("This is page two.")
        time.sleep(0.4)  # the mouse's first moments after start are dropped
        s.raw(b"\x1b[<128;10;10M\x1b[<128;10;10m")  # the back button
        s.wait_for("Page one")
        s.raw(b"\x1b[<129;10;10M\x1b[<129;10;10m")  # the forward button
        s.wait_for("This is page two.")

    def test_end_while_loading_follows_the_end_of_the_document(self):
        pressed = threading.Event()
        more = threading.Event()

        def after_end(_request):
            pressed.wait(20)
            return b"".join(f"<p>Line {i}</p>\n".encode() for i in range(101, 201))

        def last(_request):
            more.wait(20)
            return b"".join(f"<p>Line {i}</p>\n".encode() for i in range(201, 301)) + b"<p>The end.</p>\n"

        head = b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>\n"
        first = b"".join(f"<p>Line {i}</p>\n".encode() for i in range(1, 101))
        server = ScriptedServer([[[head + first, after_end, 1.5, last]]])
        self.addCleanup(server.close)
        s = self.start(f"http://127.0.0.1:{server.port}/long.html")
        s.wait_for("Line 1\n")
        s.keys("End")
        # The end of what has arrived so far.
        s.wait_for("Line 100\n")
        pressed.set()
        s.wait_for("Line 200\n")
        more.set()
        # The whole page is there: 601 lines (each paragraph and an empty line), the last 23 of them
        # on rows 1 to 23, so its last line is on row 23.
        rows = s.wait_lines(lambda rows: rows[23].strip() == "The end.", "the end of the page on row 23")
        self.assertEqual(rows[21].strip(), "Line 300")
        self.assertEqual(rows[1].strip(), "Line 290")


if __name__ == "__main__":
    unittest.main()
