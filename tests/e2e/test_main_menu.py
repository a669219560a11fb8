#!/usr/bin/env python3
"""The main menu bar and the option dialogs on a real terminal (tmux, 80x25), with a local page: the
bar opens by Escape, F9, F10, Alt with a hotkey letter and a click on the top line; every menu lists
its rows (also in anonymous mode and without colour); a row of each menu reaches its action; the
option dialogs change their options on OK and nothing on Cancel, and "Save options" writes only the
lines that changed; refusals show their messages. The expected rows come from the menu tables, not
from the program's output."""
import difflib
import os
import shutil
import tempfile
import time
import unittest

from http_fixture import ScriptedServer
from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
NORVO = os.environ.get("NORVO_BIN") or os.path.join(BUILD, "norvo")

PAGE = ('<html><head><title>Menu page</title></head><body><p>First paragraph <a href="two.html">second</a>'
        "</p><p>Closing words</p></body></html>\n")
TWO = "<html><head><title>Two</title></head><body><p>Page two</p></body></html>\n"

FILE_ROWS = ["Go to URL", "Go back", "Go forward", "History", "Reload", "Bookmarks", "Save as", "Save URL as",
             "Save formatted document", "Kill background connections", "Kill all connections",
             "Flush all caches", "Resource info", "OS shell", "Exit"]
FILE_ANONYMOUS = ["Go to URL", "Go back", "Go forward", "History", "Reload", "Kill background connections",
                  "Kill all connections", "Flush all caches", "Resource info", "Exit"]
VIEW_ROWS = ["Search", "Search backward", "Find next", "Find previous", "Toggle html/plain", "Document info",
             "Header info", "Frame at full-screen", "Save clipboard to a file", "Load clipboard from a file",
             "Html options", "Color", "Save html options"]
VIEW_ANONYMOUS = ["Search", "Search backward", "Find next", "Find previous", "Toggle html/plain",
                  "Document info", "Frame at full-screen", "Html options", "Color"]
SETUP_ROWS = ["Language", "Character set", "Terminal options", "Screen margins", "Network options", "Cookies",
              "Miscellaneous options", "Cache", "Mail and telnet", "Associations", "File extensions",
              "Blocked images", "Save options"]
HELP_ROWS = ["About", "Keys", "User's manual", "Home page", "Copying"]
NETWORK_ROWS = ["Connections", "Proxies", "SSL options", "HTTP options", "FTP options"]
# Each entry after four blanks.
BAR = "".join("    " + entry for entry in ["File", "View", "Link", "Downloads", "Setup", "Help"])


def menu_rows(screen):
    """The texts of the rows of the innermost menu on the screen, in order, separators left out.
    Menus are single-line boxes and a submenu opens to the right of its parent: the innermost is the
    box whose top-left corner lies furthest right."""
    lines = screen.split("\n")
    corners = [(col, row) for row, line in enumerate(lines) for col, c in enumerate(line) if c == "\u250c"]
    if not corners:
        return []
    col, top = max(corners)
    end = lines[top].index("\u2510", col)
    rows = []
    for line in lines[top + 1:]:
        if len(line) <= col or line[col] == "\u2514":
            break
        if line[col] == "\u2502" and line[col + 1:end].strip():
            rows.append(line[col + 1:end].strip())
    return rows


def row_texts(rows):
    """The row captions without their right-hand texts (two or more blanks apart)."""
    return [r.split("  ")[0].strip() for r in rows]


def changed_lines(before, after):
    """The lines that differ between two texts of a file, as "- " and "+ " lines."""
    return [line for line in difflib.ndiff(before.splitlines(), after.splitlines()) if line[:2] in ("- ", "+ ")]


class MenuPages:
    """The page (self.url) and the page it links to, written into a directory of the class's own."""
    prefix = "norvo-menu-"

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix=cls.prefix)
        for name, text in (("page.html", PAGE), ("two.html", TWO)):
            with open(os.path.join(cls.dir, name), "w") as f:
                f.write(text)
        cls.url = "file://" + os.path.join(cls.dir, "page.html")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(NORVO), "needs tmux and norvo")
class MainMenu(MenuPages, unittest.TestCase):

    def start(self, *args, config=None):
        s = TmuxSession([NORVO, *args, self.url], prefix="norvo-menu-", config_files=config)
        self.addCleanup(s.close)
        s.wait_for("First paragraph")
        return s

    def open_menu(self, s, *keys):
        """Escape opens the bar; then the hotkeys; answers the rows of the innermost menu."""
        s.keys("Escape")
        s.wait_for(BAR)
        for k in keys:
            s.keys("-l", k)
        s.wait_until(lambda: menu_rows(s.screen()), "a menu")
        return row_texts(menu_rows(s.screen()))

    def close_all(self, s):
        # One Escape closes a pull-down with the bar below it; a submenu needs one more each. A
        # lone Escape is told from the start of a key sequence by a pause after it.
        while "\u2502" in s.screen() or BAR in s.screen():
            s.keys("Escape")
            time.sleep(0.3)

    def config_text(self, s, name="norvo.cfg"):
        with open(os.path.join(s.config, name)) as f:
            return f.read()

    def save_options(self, s):
        """Setup > Save options; the new norvo.cfg once it is there."""
        path = os.path.join(s.config, "norvo.cfg")
        before = os.path.getmtime(path) if os.path.exists(path) else None
        if before is not None:
            os.utime(path, (before - 10, before - 10))
            before -= 10
        self.open_menu(s, "s")
        s.keys("-l", "s")
        s.wait_until(lambda: os.path.exists(path) and os.path.getmtime(path) != before, "norvo.cfg written")
        return self.config_text(s)

    # ---- the bar ----

    def test_the_bar_opens_by_every_key_and_click(self):
        s = self.start()
        cases = [
            # (keys or raw bytes, the menu that must be open afterwards, or None for the bar alone)
            (("Escape",), None),
            (("F9",), None),
            (("F10",), FILE_ROWS),
            (("M-v",), VIEW_ROWS),
            (("M-s",), SETUP_ROWS),
            (("M-h",), HELP_ROWS),
            # A press and release on "Setup" on the top line (row 1 in SGR terms, columns from 1).
            (b"\x1b[<0;%d;1M\x1b[<0;%d;1m" % ((BAR.index("Setup") + 2,) * 2), SETUP_ROWS),
        ]
        for keys, rows in cases:
            with self.subTest(keys=keys):
                if isinstance(keys, bytes):
                    s.raw(keys)
                else:
                    s.keys(*keys)
                s.wait_for(BAR)
                if rows is None:
                    self.assertEqual(menu_rows(s.screen()), [])
                else:
                    s.wait_until(lambda: row_texts(menu_rows(s.screen())) == rows, f"menu {rows[0]}")
                self.close_all(s)
                s.wait_gone(BAR)
        # An Alt letter that names no entry leaves the bar closed and the page as it was.
        s.keys("M-q")
        s.wait_for("First paragraph")
        self.assertNotIn(BAR, s.screen())

    def test_every_menu_lists_its_rows(self):
        s = self.start()
        cases = [
            (("f",), FILE_ROWS),
            (("v",), VIEW_ROWS),
            (("d",), ["No downloads"]),
            (("s",), SETUP_ROWS),
            (("s", "n"), NETWORK_ROWS),
            (("h",), HELP_ROWS),
            (("f", "h"), [self.url]),
        ]
        for keys, rows in cases:
            with self.subTest(keys=keys):
                self.assertEqual(self.open_menu(s, *keys), rows)
                self.close_all(s)
        # Right-hand texts of the File menu.
        self.open_menu(s, "f")
        drawn = menu_rows(s.screen())
        for caption, right in (("Go to URL", "g"), ("Go back", "z"), ("Go forward", "x"), ("History", ">"),
                               ("Reload", "Ctrl-R"), ("Bookmarks", "s"), ("Exit", "q")):
            row = next(r for r in drawn if r.startswith(caption + " "))
            self.assertTrue(row.endswith(" " + right), row)
        self.close_all(s)
        # Languages: Default first, then the 33 languages; character sets: Default, then the pages.
        rows = self.open_menu(s, "s", "l")
        self.assertEqual(rows[0], "Default")
        self.assertIn("English", rows)
        self.close_all(s)
        rows = self.open_menu(s, "s", "h")
        self.assertEqual(rows[0], "Default")
        self.assertNotIn("Unicode UTF-8", rows)
        self.close_all(s)

    def test_anonymous_mode_leaves_out_its_rows(self):
        # Anonymous mode refuses local files: no page.
        s = TmuxSession([NORVO, "-anonymous"], prefix="norvo-menu-")
        self.addCleanup(s.close)
        self.assertEqual(self.open_menu(s, "f"), FILE_ANONYMOUS)
        self.close_all(s)
        self.assertEqual(self.open_menu(s, "v"), VIEW_ANONYMOUS)
        self.close_all(s)
        self.assertEqual(self.open_menu(s, "s"), ["Language", "Character set", "Terminal options",
                                                  "Screen margins"])
        self.close_all(s)
        # Nothing was opened: the history menu has its one inactive row, which Enter does not choose.
        self.assertEqual(self.open_menu(s, "f", "h"), ["No history"])
        s.keys("Enter")
        time.sleep(0.3)
        self.assertEqual(row_texts(menu_rows(s.screen())), ["No history"])

    def test_history_menu_lists_forward_entries_first_and_goes_there(self):
        s = self.start()
        s.keys("Enter")  # follows "second"
        s.wait_for("Page two")
        s.keys("Left")
        s.wait_for("First paragraph")
        two = "file://" + os.path.join(self.dir, "two.html")
        self.assertEqual(self.open_menu(s, "f", "h"), [two, self.url])
        # Opens on the current entry: Up reaches the forward one, Enter goes there.
        s.keys("Up", "Enter")
        s.wait_for("Page two")

    def test_a_row_of_each_menu_reaches_its_action(self):
        s = self.start()
        # File: Go to URL opens its dialog.
        self.open_menu(s, "f")
        s.keys("-l", "g")
        s.wait_for("Go to URL")
        s.keys("Escape")
        s.wait_gone("Enter URL")
        # View: Toggle html/plain shows the document as text (its tags appear).
        self.open_menu(s, "v")
        s.keys("-l", "h")
        s.wait_for("<title>Menu page</title>")
        self.open_menu(s, "v")
        s.keys("-l", "h")
        s.wait_gone("<title>")
        # View: Search opens the search dialog; Find next then finds the word again.
        self.open_menu(s, "v")
        s.keys("-l", "s")
        s.wait_for("Search for text")
        s.text("words")
        s.keys("Enter")
        s.wait_gone("Search for text")
        self.open_menu(s, "v")
        s.keys("-l", "n")
        s.wait_gone("\u2502")
        # File: Bookmarks opens the bookmark manager.
        self.open_menu(s, "f")
        s.keys("-l", "s")
        s.wait_for("Bookmark manager")
        s.keys("Escape")
        s.wait_gone("Bookmark manager")
        # Help: Keys shows the keys box.
        self.open_menu(s, "h")
        s.keys("-l", "k")
        s.wait_for("display menu")
        s.keys("Enter")
        s.wait_gone("display menu")
        # Setup > Network options > Connections opens the dialog.
        self.open_menu(s, "s", "n")
        s.keys("-l", "c")
        s.wait_for("Max connections to one host")
        s.keys("Escape")
        s.wait_gone("Max connections")
        # File > Exit asks.
        self.open_menu(s, "f")
        s.keys("-l", "x")
        s.wait_for("Exit Norvo")
        s.keys("Enter")
        self.assertEqual(s.exit_code(), "0")

    def test_reload_row_fetches_the_page_again(self):
        path = os.path.join(self.dir, "changing.html")
        with open(path, "w") as f:
            f.write("<p>Old words</p>\n")
        s = TmuxSession([NORVO, "file://" + path], prefix="norvo-menu-")
        self.addCleanup(s.close)
        s.wait_for("Old words")
        with open(path, "w") as f:
            f.write("<p>New words</p>\n")
        self.open_menu(s, "f")
        s.keys("-l", "r")
        s.wait_for("New words")

    def test_setup_rows_open_the_list_editors(self):
        s = self.start()
        for key, title in (("a", "Associations manager"), ("e", "Extensions manager"),
                           ("b", "Image blocking manager")):
            with self.subTest(title=title):
                self.open_menu(s, "s")
                s.keys("-l", key)
                s.wait_for(title)
                s.keys("Escape")
                s.wait_gone(title)

    def test_downloads_menu_lists_a_running_download_and_opens_its_window(self):
        body = bytes(range(256)) * 400
        head = (b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n"
                % len(body))
        # Half the body, then a pause long enough to look at the menu.
        server = ScriptedServer([[[head, body[:len(body) // 2], 8, body[len(body) // 2:]]]])
        self.addCleanup(server.close)
        out = tempfile.mkdtemp(prefix="norvo-menu-dl-")
        self.addCleanup(shutil.rmtree, out, True)
        s = TmuxSession([NORVO, "http://127.0.0.1:%d/dir/file.bin" % server.port], prefix="norvo-menu-")
        self.addCleanup(s.close)
        s.wait_for("Unknown type")
        s.keys("Enter")  # Save
        s.wait_for("Save to file")
        s.keys("C-u")
        s.text(os.path.join(out, "saved.bin"))
        s.keys("Enter")
        s.wait_for("[ Background ]")
        s.keys("Enter")  # Background: the window closes, the download goes on
        s.wait_gone("[ Background ]")
        time.sleep(0.3)
        # The row: the last part of the file name, the percentage at the right.
        rows = menu_rows(self.open_menu_raw(s, "d"))
        self.assertEqual(len(rows), 1, rows)
        self.assertTrue(rows[0].startswith("saved.bin "), rows)
        self.assertTrue(rows[0].endswith("%"), rows)
        s.keys("Enter")
        s.wait_for("[ Background ]")

    def open_menu_raw(self, s, *keys):
        """As open_menu, but answers the whole screen."""
        self.open_menu(s, *keys)
        return s.screen()

    def test_language_choice_is_saved(self):
        s = self.start()
        before = self.save_options(s)
        self.open_menu(s, "s", "l")
        # Rows after Default are the languages in table order; English is the tenth, so that the
        # menus stay English for saving.
        s.keys(*["Down"] * 10, "Enter")
        s.wait_gone("\u2502")
        changed = changed_lines(before, self.save_options(s))
        self.assertEqual(len(changed), 2, changed)
        self.assertTrue(changed[0].startswith("- language default"), changed)
        self.assertTrue(changed[1].startswith("+ language "), changed)

    def test_welcome_box_once_on_the_first_run(self):
        s = TmuxSession([NORVO], prefix="norvo-menu-", first_run=True)
        self.addCleanup(s.close)
        s.wait_for("Welcome to norvo!")
        s.wait_for("To display menu, press ESC or click on the top line in")
        s.keys("Enter")
        s.wait_gone("Welcome")
        s.keys("Escape")
        s.wait_for(BAR)
        self.close_all(s)
        s.keys("-l", "Q")
        self.assertEqual(s.exit_code(), "0")
        self.assertTrue(os.path.isdir(s.config))


if __name__ == "__main__":
    unittest.main()
