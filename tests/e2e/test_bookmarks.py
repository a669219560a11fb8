#!/usr/bin/env python3
"""The bookmark manager on a real terminal (tmux, 80x25): "s" opens it over a local page, its Add
button bookmarks the page, Folder makes a folder, "*" and Move put the bookmark into it, Delete
removes the default folder; the file then holds exactly that tree, and a second run of the program
shows it again. The golden file is written from the file format's rules by hand."""
import os
import shutil
import tempfile
import unittest

from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
NORVO = os.environ.get("NORVO_BIN") or os.path.join(BUILD, "norvo")

HEADER = ("<HTML>\n<HEAD>\n<!-- This is an automatically generated file.\nIt will be read and overwritten.\n"
          "Do Not Edit! -->\n<TITLE>Norvo bookmarks</TITLE>\n</HEAD>\n<H1>Norvo bookmarks</H1>\n\n<DL><P>\n")
FOOTER = "</DL><P>\n</HTML>\n"


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(NORVO), "needs tmux and norvo")
class BookmarkManager(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nb-")  # short: the list lines show the whole URL
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        # The configuration directory exists: not a first run, so no welcome box covers the page.
        os.mkdir(os.path.join(self.home, "norvo.cfg"), 0o700)
        self.page = os.path.join(self.dir, "page.html")
        with open(self.page, "w") as f:
            f.write("<html><head><title>Test Page</title></head><body><p>Hello bookmarks</p></body></html>\n")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start(self):
        s = TmuxSession([NORVO, "file://" + self.page], environment="HOME=" + self.home,
                        prefix="norvo-bookmarks-")
        self.addCleanup(s.close)
        s.wait_for("Hello bookmarks")
        return s

    def bookmark_file(self):
        for directory, _, names in os.walk(self.home):
            if "bookmark.htm" in names:
                with open(os.path.join(directory, "bookmark.htm"), "rb") as f:
                    return f.read().decode("latin-1")
        return None

    def wait_list(self, s, want):
        """Waits until the manager's list lines (the items after the head) are these texts, each
        found after its branch characters."""
        def items(rows):
            top = next((i for i, row in enumerate(rows) if "Bookmarks" in row and "\u2551" in row), None)
            if top is None:
                return None
            out = []
            for row in rows[top + 1:]:
                text = row.strip("\u2551 ").strip()
                if not text or "[ " in text:
                    break
                out.append(text)
            return out
        return s.wait_lines(lambda rows: items(rows) == want, "list %r" % (want,))

    def test_add_folder_move_delete_and_find_the_tree_again(self):
        s = self.start()
        s.text("s")
        s.wait_for("Bookmark manager")
        self.wait_list(s, ["[+]\u2500 Norvo"])

        # Add with the cursor on the head: the current page, its title and real URL filled in.
        s.text("a")
        s.wait_for("Add bookmark")
        self.assertIn("Test Page", s.screen())
        self.assertIn("file://" + self.page, s.screen())
        s.keys("Enter")
        s.wait_gone("Add bookmark")
        self.wait_list(s, ["\u251c\u2500\u2500  Test Page   (file://%s)" % self.page, "[+]\u2500 Norvo"])

        # A folder goes after the bookmark at the cursor.
        s.text("f")
        s.wait_for("Add folder")
        s.text("Mine")
        s.keys("Enter")
        s.wait_gone("Add folder")
        self.wait_list(s, ["\u251c\u2500\u2500  Test Page   (file://%s)" % self.page, "[-]\u2500 Mine",
                           "[+]\u2500 Norvo"])

        # Mark the bookmark ("*" moves the cursor down onto the open folder), then Move it into it.
        s.keys("Up")
        s.text("*")
        s.text("m")
        self.wait_list(s, ["[-]\u2500 Mine", "\u2502    \u2514\u2500\u2500  Test Page   (file://%s)" % self.page,
                           "[+]\u2500 Norvo"])

        # Delete the default folder with everything in it.
        s.keys("Down")
        s.keys("Down")
        s.text("d")
        s.wait_for("is not empty")
        s.text("y")
        s.wait_gone("is not empty")
        self.wait_list(s, ["[-]\u2500 Mine", "\u2514\u2500\u2500  Test Page   (file://%s)" % self.page])

        # Saved a moment after the change, without closing the manager.
        want = (HEADER + "    <DT><H3>Mine</H3>\n<DL>\n"
                "    <DT><A HREF=\"file://%s\">Test Page</A>\n</DL>\n" % self.page + FOOTER)
        s.wait_until(lambda: self.bookmark_file() == want, "the bookmark file saved")
        s.keys("Escape")
        s.wait_gone("Bookmark manager")
        s.text("Q")
        self.assertEqual(s.exit_code(), "0")
        self.assertEqual(self.bookmark_file(), want)

        # The next run reads the tree as it was left (folders start closed).
        s = self.start()
        s.text("s")
        s.wait_for("Bookmark manager")
        self.wait_list(s, ["[+]\u2500 Mine"])
        s.keys("Down")
        s.text(" ")
        self.wait_list(s, ["[-]\u2500 Mine", "\u2514\u2500\u2500  Test Page   (file://%s)" % self.page])


if __name__ == "__main__":
    unittest.main()
