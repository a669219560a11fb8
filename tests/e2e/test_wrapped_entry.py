#!/usr/bin/env python3
"""A hyperlink entry that the line wrap cuts in two, on a real terminal (tmux, 80x25, a local
page): selected, both of its pieces show the selection colours and nothing else does; a search hit
in its second piece selects it; a click on its second piece follows it. The status line shows the
selected entry's URL, which is how the tests see which entry is current."""
import os
import shutil
import tempfile
import unittest

from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
NORVO = os.environ.get("NORVO_BIN") or os.path.join(BUILD, "norvo")

# Margins of 3 in 80 columns: text from column 3, the right edge at 77. Thirteen "word " fill
# columns 3-67, "alpha" takes 68-72 and "beta" would end at 77, past the edge: the line breaks at the
# blank in column 73, which leaves the entry, and "beta gamma delta" goes on at column 3 of the next
# line. Document lines: 0 "Start first", 1 empty, 2 the words and "alpha", 3 "beta gamma delta tail".
INDEX = ("<html><head><title>Wrapped</title></head><body>\n"
         '<p>Start <a href="a.html">first</a></p>\n'
         "<p>" + "word " * 13 + '<a href="b.html">alpha beta gamma delta</a> tail</p>\n'
         "</body></html>\n")
ROW_ALPHA = "   " + "word " * 13 + "alpha"
ROW_REST = "   beta gamma delta tail"
# Selected: black on the yellow of the link colour; an entry not selected is yellow on black.
SELECTED = "\x1b[30m\x1b[43m"
PLAIN = "\x1b[37m\x1b[40m"


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(NORVO), "needs tmux and norvo")
class WrappedEntry(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="norvo-wrapped-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        for name, text in (("index.html", INDEX), ("a.html", "<p>This is page A.</p>\n"),
                           ("b.html", "<p>This is page B.</p>\n")):
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)

    def url(self, name):
        return "file://" + os.path.join(self.dir, name)

    def start(self):
        s = TmuxSession([NORVO, self.url("index.html")], prefix="norvo-wrapped-")
        self.addCleanup(s.close)
        rows = s.wait_lines(lambda r: r[4].rstrip() == ROW_REST, "the wrapped entry")
        self.assertEqual(rows[1].rstrip(), "   Start first")
        self.assertEqual(rows[3].rstrip(), ROW_ALPHA)
        self.wait_status(s, "a.html")
        return s

    def wait_status(self, s, name):
        want = self.url(name)
        return s.wait_lines(lambda rows: rows[24].strip() == want, f"status line {want}")

    def test_both_pieces_show_the_selection(self):
        s = self.start()
        s.keys("Down")
        self.wait_status(s, "b.html")
        shown = s.screen(attributes=True).split("\n")
        self.assertIn("word " + SELECTED + "alpha" + PLAIN, shown[3])
        self.assertTrue(shown[4].startswith("   " + SELECTED + "beta gamma delta" + PLAIN + " tail"), shown[4])
        # The first entry is drawn in the link colour only.
        self.assertIn("Start \x1b[33mfirst", shown[1])
        s.keys("-l", "Q")
        self.assertEqual(s.exit_code(), "0")

    def test_a_search_hit_in_the_second_piece_selects_the_entry(self):
        s = self.start()
        s.keys("/")
        s.wait_for("Search for text")
        s.text("gamma")
        s.keys("Enter")
        self.wait_status(s, "b.html")
        s.keys("-l", "Q")
        self.assertEqual(s.exit_code(), "0")

    def test_a_click_on_the_second_piece_follows_the_entry(self):
        s = self.start()
        # "delta" is on screen row 5 (1-based), columns 15-19 (1-based). The mouse takes no events
        # for a moment after it is attached: the click is sent again until one arrives.
        s.mouse_until(b"\x1b[<0;17;5M\x1b[<0;17;5m", lambda: "This is page B." in s.screen(), "page B")
        s.wait_for("This is page B.")
        s.keys("-l", "Q")
        self.assertEqual(s.exit_code(), "0")


if __name__ == "__main__":
    unittest.main()
