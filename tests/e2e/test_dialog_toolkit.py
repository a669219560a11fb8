"""The dialog toolkit on a real terminal: build/consoletest's msgbox, menu, dialog and input modes
in a detached tmux session of 80x25. Positions and sizes are those the layout rules give; the
program logs on its root window what the user chose."""
import os
import shutil
import unittest

from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
PROGRAM = os.path.join(BUILD, "consoletest")

TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT = "\u2554", "\u2557", "\u255a", "\u255d"
DOUBLE_H, DOUBLE_V = "\u2550", "\u2551"


class Session(TmuxSession):
    """consoletest with the arguments; waits look at the screen's rows."""

    def __init__(self, *args):
        super().__init__([PROGRAM, *args], prefix="norvo-dialogs-")

    def wait(self, condition, what, timeout=10.0):
        return self.wait_lines(condition, what, timeout)

    def wait_for(self, text, timeout=10.0):
        return self.wait_lines(lambda rows: any(text in row for row in rows), repr(text), timeout)


def box_rows(x, y, width, height, title):
    """The frame of a dialog at (x, y) of width by height as the screen shows it: a double box at
    (x + 3, y + 1) of width - 6 by height - 2 with the title centred on its top line."""
    inner = width - 6
    at = (width - len(title)) // 2 - 3  # the title's offset from the box's left corner
    top = TOP_LEFT + DOUBLE_H * (at - 2) + " " + title + " "
    top += DOUBLE_H * (inner - 1 - len(top)) + TOP_RIGHT
    return {y + 1: (x + 3, top), y + height - 2: (x + 3, BOTTOM_LEFT + DOUBLE_H * (inner - 2) + BOTTOM_RIGHT)}


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(PROGRAM), "needs tmux and build/consoletest")
class DialogToolkitTest(unittest.TestCase):
    def start(self, *args, ready):
        s = Session(*args)
        self.addCleanup(s.close)
        s.wait_for(ready)
        return s

    def assert_at(self, lines, row, column, text):
        self.assertEqual(lines[row][column:column + len(text)], text, "row %d:\n%s" % (row, "\n".join(lines)))

    def test_message_box_position_size_frame_and_enter(self):
        text = "abcdefghij abcdefghij abcdefgh"
        s = self.start("msgbox", text, ready=text)
        lines = s.lines()
        # 30 + 12 = 42 columns by 1 + 1 + 2 + 4 = 8 rows, centred: (19, 8).
        for row, (column, want) in box_rows(19, 8, 42, 8, "Test").items():
            self.assert_at(lines, row, column, want)
        self.assert_at(lines, 11, 22, DOUBLE_V + "  " + text + "  " + DOUBLE_V)
        self.assert_at(lines, 13, 37, "[ OK ]")
        for row in (10, 12):
            self.assert_at(lines, row, 22, DOUBLE_V + " " * 34 + DOUBLE_V)
        self.assertEqual(lines[7].strip(), "")
        s.keys("Enter")
        s.wait_for("1: msgbox: OK")
        s.wait_gone("[ OK ]")
        s.text("q")
        self.assertEqual(s.exit_code(), "0")

    def test_a_resize_centres_the_open_box_again(self):
        text = "abcdefghij abcdefghij abcdefgh"
        s = self.start("msgbox", text, ready=text)
        s.tmux("resize-window", "-t", "c", "-x", "60", "-y", "15")
        # 42 by 8 on 60x15: (9, 3).
        want = box_rows(9, 3, 42, 8, "Test")
        lines = s.wait(lambda lines: lines[4][12:13] == TOP_LEFT, "the box at its new place")
        for row, (column, text_row) in want.items():
            self.assert_at(lines, row, column, text_row)
        self.assert_at(lines, 6, 15, text)

    def test_menu_keys_hotkeys_and_escape(self):
        s = self.start("menu", ready="Ctrl-O")
        lines = s.lines()
        self.assert_at(lines, 0, 0, "    File    Edit")
        self.assert_at(lines, 1, 2, "\u250c" + "\u2500" * 14 + "\u2510")
        self.assert_at(lines, 2, 2, "\u2502 Open  Ctrl-O \u2502")
        s.keys("Right")
        s.wait_for("Paste")
        s.keys("Down", "Enter")
        s.wait_for("1: menu: Paste")
        s.wait_gone("File")
        s.text("o")
        s.wait_for("Ctrl-O")
        s.text("x")  # the hotkey of Exit chooses at once
        s.wait_for("2: menu: Exit")
        s.text("o")
        s.wait_for("Ctrl-O")
        s.text("m")  # More opens its submenu
        s.wait_for("Deep two")
        s.keys("Escape")  # closes the submenu only
        s.wait_gone("Deep two")
        self.assertTrue(any("Ctrl-O" in line for line in s.lines()))
        s.keys("Escape")  # the pull-down and the bar
        lines = s.wait_gone("Ctrl-O")
        self.assertTrue(lines[0].startswith("consoletest menu"), lines[0])
        s.text("z")
        s.wait_for("3: root got key 122 0")

    def test_number_dialog_validates_and_remembers(self):
        s = self.start("input", ready="Number (1-100)")
        # 30 by 8 at (25, 8); the field at (31, 11), 8 cells.
        lines = s.lines()
        self.assert_at(lines, 10, 31, "Number (1-100)")
        self.assert_at(lines, 13, 31, "[ OK ]  [ Cancel ]")
        field = lambda lines: lines[11][31:39].rstrip()
        s.text("7")
        s.keys("Enter")
        s.wait_for("1: input: 7")
        s.text("o")
        s.wait_for("Number (1-100)")
        s.text("abc")
        s.keys("Enter")
        s.wait_for("Bad number")
        s.wait_for("Number expected in field")
        s.keys("Enter")
        s.wait_gone("Bad number")
        self.assertEqual(field(s.lines()), "abc")
        s.keys("C-u")
        s.text("150")
        s.keys("Enter")
        s.wait_for("Number out of range")
        s.keys("Enter")
        s.wait_gone("Number out of range")
        s.keys("C-u")
        s.text("42")
        s.keys("Enter")
        s.wait_for("2: input: 42")
        s.text("o")
        s.wait_for("Number (1-100)")
        s.keys("Up")
        s.wait(lambda lines: field(lines) == "42", "the newest line")
        s.keys("Up")
        s.wait(lambda lines: field(lines) == "7", "the older line")
        s.keys("Escape")
        s.wait_for("3: input cancelled: 7")

    def test_a_multi_line_paste_types_only_its_text(self):
        s = self.start("input", ready="Number (1-100)")
        s.tmux("set-buffer", "12\n34\n")
        s.tmux("paste-buffer", "-p", "-t", "c")
        s.wait(lambda lines: lines[11][31:39].rstrip() == "1234", "the pasted text")
        # A key typed after the paste still reaches the field: the pasted line ends pressed nothing.
        s.text("5")
        lines = s.wait(lambda lines: lines[11][31:39].rstrip() == "12345", "the key after the paste")
        self.assertFalse(any("1: " in line for line in lines), "\n".join(lines))
        self.assert_at(lines, 10, 31, "Number (1-100)")
        s.keys("Enter")
        s.wait_for("Number out of range")

    def test_dialog_with_every_kind_of_item(self):
        s = self.start("dialog", ready="Test dialog")
        s.keys("Space", "Tab", "Tab", "Space", "Tab")
        s.text("abc")
        s.keys("Tab")
        s.text("pw")
        s.wait_for("**")
        self.assertFalse(any("pw" in line for line in s.lines()))
        s.keys("Enter")
        s.wait_for("1: dialog: check=1 colour=2 text=abc password=2 chars")
        s.text("o")
        s.wait_for("Test dialog")
        lines = s.lines()
        self.assertTrue(any("[X] Check" in line for line in lines), "\n".join(lines))
        s.keys("Space")
        s.keys("Escape")
        s.wait_for("2: dialog: cancelled")
        s.text("o")
        s.wait_for("Test dialog")
        self.assertTrue(any("[X] Check" in line for line in s.lines()))
        s.keys("Escape")
        s.wait_for("3: dialog: cancelled")
        s.text("q")
        self.assertEqual(s.exit_code(), "0")


if __name__ == "__main__":
    unittest.main()
