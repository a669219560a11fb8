"""The list editor on a real terminal: build/consoletest's listedit modes in a detached tmux session
of 80x25. The window of a flat list there is 76 by 23 at (2, 1); list line i is row 3 + i from
column 8. The root window lists the items and the modified flag whenever the editor closes."""
import os
import shutil
import unittest

from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
PROGRAM = os.path.join(BUILD, "consoletest")
TEE, CORNER, LINE = "\u251c", "\u2514", "\u2500"


class Session(TmuxSession):
    def __init__(self, *args):
        super().__init__([PROGRAM, *args], prefix="norvo-listedit-")

    def wait_for(self, text, timeout=10.0):
        return self.wait_lines(lambda rows: any(text in row for row in rows), repr(text), timeout)

    def acknowledge(self, message):
        """Waits for a message box's text, answers it with Enter and waits until it is gone."""
        self.wait_for(message)
        self.keys("Enter")
        return self.wait_gone(message)


def list_line(lines, i):
    """The text of list line i (its branch and item text), without trailing blanks."""
    return lines[3 + i][8:8 + 64].rstrip()


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(PROGRAM), "needs tmux and build/consoletest")
class ListEditorTest(unittest.TestCase):
    def start(self, name, ready):
        s = Session("listedit", name)
        self.addCleanup(s.close)
        s.wait_for(ready)
        return s

    def root_items(self, s):
        lines = s.wait_gone("\u2550\u2550 ")
        return [row[len("item: "):].rstrip() for row in lines if row.startswith("item: ")], lines[0]

    def test_block_list_add_edit_delete_and_escape(self):
        s = self.start("block", "Image blocking manager")
        lines = s.lines()
        self.assertEqual(lines[2][5:7], "\u2554\u2550")
        self.assertEqual(list_line(lines, 0), "Blocked images")
        # Newest first: the patterns were added *.gif, ads, *banner*.
        self.assertEqual(list_line(lines, 1), TEE + LINE * 2 + "  *banner*")
        self.assertEqual(list_line(lines, 3), CORNER + LINE * 2 + "  *.gif")
        self.assertIn("[ Add ]  [ Delete ]  [ Edit ]  [ Select ]  [ Move ]", lines[18])
        self.assertIn("[ Unselect all ]  [ Close ]", lines[20])

        # Add with the cursor on the head: the new pattern comes first.
        s.text("a")
        s.wait_for("Add Image URL to block")
        s.text("*.png")
        s.keys("Enter")
        lines = s.wait_gone("Add Image URL to block")
        self.assertEqual(list_line(lines, 1), TEE + LINE * 2 + "  *.png")
        self.assertEqual(list_line(lines, 2), TEE + LINE * 2 + "  *banner*")

        # A blank pattern is refused; Escape then cancels and changes nothing.
        s.text("a")
        s.wait_for("Add Image URL to block")
        s.keys("Enter")
        s.acknowledge("Empty string not allowed")
        s.keys("Escape")
        lines = s.wait_gone("Add Image URL to block")
        self.assertEqual([list_line(lines, i) for i in range(1, 6)],
                         [TEE + LINE * 2 + "  *.png", TEE + LINE * 2 + "  *banner*",
                          TEE + LINE * 2 + "  http://ads.example/*", CORNER + LINE * 2 + "  *.gif", ""])

        # Edit the cursor item (the new one).
        s.text("e")
        s.wait_for("Edit Image URL")
        self.assertTrue(any("*.png" in row for row in s.lines()))
        s.keys("BSpace", "BSpace", "BSpace")
        s.text("jpg")
        s.keys("Enter")
        lines = s.wait_gone("Edit Image URL")
        self.assertEqual(list_line(lines, 1), TEE + LINE * 2 + "  *.jpg")

        # Delete asks first; No keeps it, Yes removes it and the cursor goes to the next item.
        s.text("d")
        s.wait_for('Are you sure to delete Blocked images "*.jpg"?')
        self.assertTrue(any(" Remove " in row for row in s.lines()))
        s.keys("Escape")
        s.wait_gone("Are you sure")
        s.text("d")
        s.wait_for("Are you sure to delete")
        s.keys("Enter")
        lines = s.wait_gone("Are you sure")
        self.assertEqual(list_line(lines, 1), TEE + LINE * 2 + "  *banner*")
        self.assertNotIn("*.jpg", "\n".join(lines))

        s.keys("Escape")
        items, head = self.root_items(s)
        self.assertEqual(items, ["*banner*", "http://ads.example/*", "*.gif"])
        self.assertIn("modified=1", head)

        # The window state survives: opened again, the cursor is still on *banner*, so Delete asks
        # about it.
        s.text("o")
        s.wait_for("Image blocking manager")
        s.text("d")
        s.wait_for('"*banner*"?')
        s.keys("Escape")
        s.wait_gone("Are you sure")
        s.keys("Escape")
        s.wait_gone("Image blocking manager")
        s.text("q")
        self.assertEqual(s.exit_code(), "0")

    def test_association_dialog_fields_check_boxes_and_search(self):
        s = self.start("assoc", "Associations manager")
        lines = s.lines()
        self.assertEqual(list_line(lines, 0), "Associations")
        # Lines show the short form (without the program); the root shows the long one.
        self.assertEqual(list_line(lines, 1), TEE + LINE * 2 + "  Player: audio/mpeg,audio/x-wav")
        self.assertEqual(list_line(lines, 2), CORNER + LINE * 2 + "  Viewer: application/pdf")
        # "n" before any search.
        s.text("n")
        s.acknowledge("No previous search")
        # The search looks at labels and types, not programs: "pdf" finds Viewer.
        s.text("/")
        s.wait_for("Search for text")
        s.text("pdf")
        s.keys("Enter")
        s.wait_gone("Search for text")
        s.text("e")
        s.wait_for("Edit association")
        screen = "\n".join(s.lines())
        for label in ("Label", "Content-Type(s) (comma-separated)", "Program ('%' is replaced with file name)",
                      "[ ] Ask before opening", "[ ] Accepts HTTP URLs", "[ ] Accepts FTP URLs"):
            self.assertIn(label, screen)
        self.assertIn("Viewer", screen)
        # Tab to the first check box (after three fields) and tick it, then OK.
        s.keys("Tab", "Tab", "Tab", "Space", "Enter")
        s.wait_gone("Edit association")
        s.keys("Escape")
        items, head = self.root_items(s)
        self.assertEqual(items, ["Player: audio/mpeg,audio/x-wav -> play %",
                                 "Viewer: application/pdf -> viewer %"])
        self.assertIn("modified=1", head)

    def test_extension_rules_add_and_search_miss(self):
        s = self.start("ext", "Extensions manager")
        lines = s.lines()
        self.assertEqual(list_line(lines, 0), "File extensions")
        self.assertEqual(list_line(lines, 1), TEE + LINE * 2 + "  tar.gz,tgz: application/x-tar")
        s.keys("End")
        s.text("a")
        s.wait_for("Extension(s) (comma-separated)")
        s.text("md")
        s.keys("Tab")
        s.text("text/markdown")
        s.keys("Enter")
        lines = s.wait_gone("Extension(s)")
        # Added after the last item, which the cursor was on.
        self.assertEqual(list_line(lines, 2), TEE + LINE * 2 + "  txt: text/plain")
        self.assertEqual(list_line(lines, 3), CORNER + LINE * 2 + "  md: text/markdown")
        s.text("?")
        s.wait_for("Search backward")
        s.text("nothing-like-it")
        s.keys("Enter")
        s.acknowledge("Search string not found")
        s.keys("Escape")
        items, _ = self.root_items(s)
        self.assertEqual(items, ["tar.gz,tgz: application/x-tar", "txt: text/plain", "md: text/markdown"])


if __name__ == "__main__":
    unittest.main()
