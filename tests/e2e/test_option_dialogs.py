#!/usr/bin/env python3
"""The option dialogs on a real terminal (tmux, 80x25): OK changes the option and "Save options" then
writes only its line (a diff of norvo.cfg before and after), Cancel changes nothing, the bound and
validator refusals show their messages, and the mended faults: untouched fields keep their exact
values, the cookie age has one bound, "Clear cookies" asks first, margins are checked against the
real screen, leaving proxy-only mode neither writes the unloaded cookie store nor the mode's URL
history, and changed HTTP settings keep a socket of the old settings from being reused."""
import os
import shutil
import subprocess
import time
import unittest

from http_fixture import ScriptedServer
from tmux_session import TmuxSession
from test_main_menu import BAR, NORVO, MenuPages, changed_lines

COOKIE = b'"127.0.0.1" "127.0.0.1" "/" "old" "1" 0 "1" "4000000000"\r\n'


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(NORVO), "needs tmux and norvo")
class OptionDialogs(MenuPages, unittest.TestCase):
    prefix = "norvo-options-"

    def start(self, config=None, url=None, wait="First paragraph"):
        s = TmuxSession([NORVO, url or self.url], prefix="norvo-options-", config_files=config)
        self.addCleanup(s.close)
        s.wait_for(wait)
        return s

    def menu(self, s, *keys):
        """Escape (after a pause, so that it is not read as the start of a key sequence), then the
        hotkeys of the rows."""
        time.sleep(0.3)
        s.keys("Escape")
        s.wait_for("    File")  # the rest may lie beyond a right margin
        for k in keys:
            s.keys("-l", k)

    def dialog(self, s, title, *keys):
        self.menu(s, *keys)
        s.wait_for(title)

    def field(self, s, text):
        """Replaces the focused field's text (the cursor is at its end)."""
        s.keys("C-u")
        s.text(text)

    def ok(self, s, title):
        s.keys("Enter")
        s.wait_gone(title)

    def cancel(self, s, title):
        s.keys("Escape")
        s.wait_gone(title)

    def save_options(self, s):
        path = os.path.join(s.config, "norvo.cfg")
        if os.path.exists(path):
            os.remove(path)
        self.menu(s, "s", "s")
        s.wait_until(lambda: os.path.exists(path), "norvo.cfg written")
        time.sleep(0.2)
        with open(path) as f:
            return f.read()

    # ---- numbers: OK, Cancel, refusals, untouched fields ----

    def test_number_dialogs_ok_cancel_and_save_only_the_changed_lines(self):
        s = self.start()
        base = self.save_options(s)
        bookmarks = os.path.join(self.dir, "bm.htm")
        # The bookmark file's setting as saved first (the default file in the configuration directory).
        old_bookmarks = next(line for line in base.splitlines() if line.startswith("bookmarks_file "))
        cases = [
            # (menu keys, title, keys to reach the field, new text, the changed lines of norvo.cfg)
            (("s", "n", "c"), "Max connections to one host", (), "7",
             ["- max_connections 3", "+ max_connections 7"]),
            (("s", "n", "c"), "Max connections to one host", ("Tab", "Tab"), "9",
             ["- retries 3", "+ retries 9"]),
            (("s", "c"), "Cache options", (), "100",
             ["- memory_cache_size 4M", "+ memory_cache_size 100k"]),
            (("s", "c"), "Cache options", ("Tab",), "12",
             ["- format_cache_size 5", "+ format_cache_size 12"]),
            # The bookmark manager takes the new file: it writes its tree there.
            (("s", "o"), "Miscellaneous options", (), bookmarks,
             ["- " + old_bookmarks, '+ bookmarks_file "%s"' % bookmarks]),
            (("s", "n", "f"), "FTP options", (), "me@example.org",
             ['- ftp.anonymous_password "somebody@host.domain"', '+ ftp.anonymous_password "me@example.org"']),
        ]
        for keys, title, moves, text, want in cases:
            with self.subTest(title=title, text=text):
                # Cancel first: nothing changes.
                self.dialog(s, title, *keys)
                if moves:
                    s.keys(*moves)
                self.field(s, text)
                self.cancel(s, title)
                self.assertEqual(changed_lines(base, self.save_options(s)), [])
                # OK: only the edited option's line changes.
                self.dialog(s, title, *keys)
                if moves:
                    s.keys(*moves)
                self.field(s, text)
                self.ok(s, title)
                after = self.save_options(s)
                self.assertEqual(changed_lines(base, after), want)
                base = after
        s.wait_until(lambda: os.path.exists(bookmarks), "the bookmark file written")

    def test_refused_numbers_keep_the_dialog_open_with_the_toolkit_messages(self):
        s = self.start()
        base = self.save_options(s)
        cases = [
            # (menu keys, title, Tabs to the field, text, message)
            (("s", "n", "c"), "Max connections to one host", 0, "0", "Number out of range"),
            (("s", "n", "c"), "Max connections to one host", 0, "x", "Number expected in field"),
            (("s", "n", "c"), "Max connections to one host", 2, "17", "Number out of range"),
            (("s", "n", "c"), "Max connections to one host", 6, "300.1.1.1", "Invalid IP address syntax"),
            (("s", "c"), "Cache options", 0, "2097152", "Number out of range"),
            (("s", "m"), "Left margin", 0, "9x", "Number expected in field"),
            (("v", "o"), "Html options", 9, "x", "Number expected in field"),
        ]
        for keys, title, tabs, text, message in cases:
            with self.subTest(text=text, message=message):
                self.dialog(s, title, *keys)
                if tabs:
                    s.keys(*["Tab"] * tabs)
                self.field(s, text)
                s.keys("Enter")
                s.wait_for(message)
                s.keys("Enter")  # the box's Cancel
                s.wait_gone(message)
                self.assertIn(title, s.screen())
                self.cancel(s, title)
        self.assertEqual(changed_lines(base, self.save_options(s)), [])

    def test_untouched_fields_keep_their_exact_values(self):
        # Neither a cache size that is no multiple of 1024 nor an age with more digits than its field
        # shows is rewritten by OK when the field was not edited.
        s = self.start(config={"norvo.cfg": "memory_cache_size 1000000\nmax_cookie_age 1234567.5\n"})
        base = self.save_options(s)
        self.assertIn("memory_cache_size 1000000\n", base)
        self.assertIn("max_cookie_age 1234567.500000\n", base)
        self.dialog(s, "Cache options", "s", "c")
        self.ok(s, "Cache options")
        self.dialog(s, "Maximum cookie age", "s", "k")
        self.ok(s, "Maximum cookie age")
        self.assertEqual(changed_lines(base, self.save_options(s)), [])

    def test_cookie_age_takes_fractions_and_one_bound(self):
        s = self.start()
        base = self.save_options(s)
        for text, want in (("0.5", "0.500000"), ("200000", "200000.000000")):
            with self.subTest(text=text):
                self.dialog(s, "Maximum cookie age", "s", "k")
                s.keys("Tab", "Tab")
                self.field(s, text)
                self.ok(s, "Maximum cookie age")
                after = self.save_options(s)
                self.assertEqual(changed_lines(base, after)[1], "+ max_cookie_age " + want)
                base = after
        self.dialog(s, "Maximum cookie age", "s", "k")
        s.keys("Tab", "Tab")
        self.field(s, "10000000")
        s.keys("Enter")
        s.wait_for("Number out of range")

    # ---- check boxes, radio buttons, the header copy ----

    def test_check_boxes_and_radio_buttons(self):
        s = self.start()
        base = self.save_options(s)
        cases = [
            # (menu keys, title, keys in the dialog, the changed lines)
            (("s", "n", "h"), "HTTP bug workarounds", ("Space",),
             ["- http_bugs.http10 0", "+ http_bugs.http10 1"]),
            (("s", "n", "l"), "SSL options", ("Tab", "Tab", "Space"),
             ["- ssl.certificates 1", "+ ssl.certificates 2"]),
            (("s", "k"), "Maximum cookie age", ("Space",), ["- enable_cookies 1", "+ enable_cookies 0"]),
            (("s", "n", "f"), "FTP options", ("Tab", "Space"), ["- ftp.use_passive 1", "+ ftp.use_passive 0"]),
        ]
        for keys, title, inside, want in cases:
            with self.subTest(title=title):
                self.dialog(s, title, *keys)
                s.keys(*inside)
                self.cancel(s, title)
                self.assertEqual(changed_lines(base, self.save_options(s)), [])
                self.dialog(s, title, *keys)
                s.keys(*inside)
                s.keys("Enter")
                s.wait_gone(title)
                after = self.save_options(s)
                self.assertEqual(changed_lines(base, after), want)
                base = after

    def test_header_options_reach_the_options_only_with_the_http_dialog(self):
        s = self.start()
        base = self.save_options(s)
        for confirm, want in ((False, []), (True, ["- http_referer 4", "+ http_referer 0"])):
            with self.subTest(confirm=confirm):
                self.dialog(s, "HTTP bug workarounds", "s", "n", "h")
                s.keys("-l", "h")  # the "Header options" button
                s.wait_for("HTTP header options")
                s.keys("Tab", "Tab", "Space", "Enter")  # "No referer", then OK
                s.wait_gone("HTTP header options")
                if confirm:
                    s.keys("Tab")  # from "Header options" to OK
                    self.ok(s, "HTTP bug workarounds")
                else:
                    self.cancel(s, "HTTP bug workarounds")
                after = self.save_options(s)
                self.assertEqual(changed_lines(base, after), want)

    # ---- proxies ----

    def test_proxy_fields_refuse_bad_syntax_and_socks_port_9050_turns_tor_mode_on(self):
        s = self.start()
        base = self.save_options(s)
        self.dialog(s, "HTTP proxy (host:port)", "s", "n", "p")
        self.field(s, "a b")
        s.keys("Enter")
        s.wait_for("Bad proxy syntax")
        s.keys("Enter")
        s.wait_gone("Bad proxy syntax")
        self.field(s, "")
        s.keys("Tab", "Tab", "Tab")
        self.field(s, "user@127.0.0.1:9050")
        self.ok(s, "HTTP proxy (host:port)")
        s.wait_for("Tor mode enabled because the socks port is 9050.")
        s.keys("Enter")
        s.wait_gone("Tor mode")
        changed = changed_lines(base, self.save_options(s))
        self.assertIn('+ socks_proxy "user@127.0.0.1:9050"', changed)
        self.assertIn("+ only_proxies 1", changed)
        # Proxy-only mode resets the referer setting; the session was cleared.
        self.assertIn("+ http_referer 0", changed)
        self.assertNotIn("First paragraph", s.screen())

    def test_leaving_proxy_only_mode_writes_neither_cookies_nor_history(self):
        # Started in proxy-only mode the cookie file is not read; leaving the mode must not write
        # the empty store over it, nor save the URLs typed in that mode.
        s = TmuxSession([NORVO], prefix="norvo-options-",
                        config_files={"norvo.cfg": "only_proxies 1\n", "cookies.txt": COOKIE.decode()})
        self.addCleanup(s.close)
        time.sleep(0.5)
        two = "file://" + os.path.join(self.dir, "two.html")
        s.keys("-l", "g")
        s.wait_for("Enter URL")
        s.text(two)
        s.keys("Enter")
        # Without a proxy nothing loads in this mode, but the typed URL is in the history.
        s.wait_for("connections without proxies")
        s.keys("Enter")
        s.wait_gone("connections without proxies")
        self.dialog(s, "HTTP proxy (host:port)", "s", "n", "p")
        s.keys("Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Space")
        self.ok(s, "HTTP proxy (host:port)")
        time.sleep(0.3)
        s.keys("-l", "Q")
        self.assertEqual(s.exit_code(), "0")
        with open(os.path.join(s.config, "cookies.txt"), "rb") as f:
            self.assertEqual(f.read(), COOKIE)
        history = os.path.join(s.config, "norvo.his")
        if os.path.exists(history):
            with open(history) as f:
                self.assertNotIn("two.html", f.read())

    # ---- cookies ----

    def test_clear_cookies_asks_first(self):
        s = self.start(config={"cookies.txt": COOKIE.decode()})
        path = os.path.join(s.config, "cookies.txt")
        self.dialog(s, "Maximum cookie age", "s", "k")
        s.keys("Tab", "Tab", "Tab", "Enter")  # the "Clear cookies" button
        s.wait_for("Do you really want to clear all cookies?")
        s.keys("Escape")  # No
        s.wait_gone("Do you really")
        self.assertTrue(os.path.exists(path))
        s.keys("Enter")  # the focus stays on "Clear cookies"
        s.wait_for("Do you really want to clear all cookies?")
        s.keys("Enter")  # Yes
        s.wait_for("1 cookies were cleared")
        self.assertFalse(os.path.exists(path))
        s.keys("Enter")
        s.wait_gone("cookies were cleared")
        self.assertIn("Maximum cookie age", s.screen())

    # ---- terminal options, margins, html options ----

    def test_terminal_options_set_the_profile(self):
        s = self.start()
        base = self.save_options(s)
        self.menu(s, "v")
        s.wait_for("Save html options")
        self.assertIn(" Color ", s.screen())
        s.keys("Escape")
        s.wait_gone("Save html options")
        # "Color" is the ninth item: radio buttons 0-4, then ^[[11m, restrict, block cursor.
        self.dialog(s, "Terminal options", "s", "t")
        s.keys(*["Tab"] * 8, "Space")
        self.ok(s, "Use ^[[11m")
        self.menu(s, "v")
        s.wait_for("Save html options")
        self.assertNotIn(" Color ", s.screen())
        s.keys("Escape")
        s.wait_gone("Save html options")
        # The terminal type's profile is saved now: terminal "name" frames flags colour-flags page,
        # where the lowest bit of the third number is the colour.
        changed = changed_lines(base, self.save_options(s))
        self.assertEqual(len(changed), 1, changed)
        words = changed[0].split()
        self.assertEqual(words[:2], ["+", "terminal"])
        self.assertEqual(int(words[5]) & 1, 0, changed)

    def test_margins_are_checked_against_the_real_screen(self):
        s = self.start()
        # Left margin 20: the page moves right.
        self.dialog(s, "Screen margins", "s", "m")
        self.field(s, "20")
        self.ok(s, "Screen margins")
        s.wait_lines(lambda rows: any(r.startswith(" " * 20 + "   First paragraph") for r in rows),
                     "page shifted by 20 columns")
        # Right margin 40 on top: 60 columns of margins still fit the real 80 (but not the 60 that
        # the left margin leaves).
        self.dialog(s, "Screen margins", "s", "m")
        s.keys("Tab")
        self.field(s, "40")
        self.ok(s, "Screen margins")
        # The 20 columns left between the margins hold the text (less its own margin of 3).
        s.wait_lines(lambda rows: any(r.rstrip() == " " * 23 + "paragraph" for r in rows), "page narrowed to 20 columns")
        self.assertNotIn("Margins too large", s.screen())
        # 50 + 40 does not fit: refused (the box's text wraps in the 20 columns), nothing changes.
        self.dialog(s, "Screen margins", "s", "m")
        self.field(s, "50")
        s.keys("Enter")
        s.wait_for("Margins too large")
        self.assertIn("values", s.screen())
        s.keys("Enter")
        s.wait_gone("Margins too large")
        s.wait_lines(lambda rows: any(r.rstrip() == " " * 23 + "paragraph" for r in rows), "margins kept")
        self.dialog(s, "Screen margins", "s", "m")
        self.assertIn("20", s.screen())
        self.cancel(s, "Screen margins")

    def test_html_options_and_save_html_options(self):
        s = self.start()
        html = os.path.join(s.config, "html.cfg")
        self.menu(s, "v", "a")
        s.wait_until(lambda: os.path.exists(html), "html.cfg written")
        time.sleep(0.2)
        with open(html) as f:
            base = f.read()
        # "Links are numbered" is the seventh check box.
        for confirm in (False, True):
            self.dialog(s, "Html options", "v", "o")
            s.keys(*["Tab"] * 6, "Space")
            if confirm:
                self.ok(s, "Move by columns")
            else:
                self.cancel(s, "Move by columns")
        s.wait_for("[1]")
        os.remove(html)
        self.menu(s, "v", "a")
        s.wait_until(lambda: os.path.exists(html), "html.cfg written")
        time.sleep(0.2)
        with open(html) as f:
            self.assertEqual(changed_lines(base, f.read()),
                             ["- html_numbered_links 0", "+ html_numbered_links 1"])

    def test_color_dialog_sets_the_session_colours(self):
        s = self.start()
        html = os.path.join(s.config, "html.cfg")

        def saved_html():
            if os.path.exists(html):
                os.remove(html)
            self.menu(s, "v", "a")
            s.wait_until(lambda: os.path.exists(html), "html.cfg written")
            time.sleep(0.2)
            with open(html) as f:
                return f.read()

        def page_row():
            return next(r for r in s.screen(attributes=True).split("\n") if "First" in r)

        base, plain = saved_html(), page_row()
        for confirm in (False, True):
            with self.subTest(confirm=confirm):
                self.dialog(s, "Ignore document color", "v", "c")
                s.keys("Enter")  # "Text": the 16 colours, White (7) selected
                s.wait_for("Bright magenta")
                s.keys("Down", "Down", "Enter")  # Bright red (9)
                s.wait_gone("Bright magenta")
                s.keys("Tab", "Tab", "Tab", "Tab")  # Link, Background, the check box, OK
                if confirm:
                    self.ok(s, "Ignore document color")
                    s.wait_until(lambda: page_row() != plain, "the text drawn in another colour")
                    want = ["- html_text_color 7", "+ html_text_color 9"]
                else:
                    self.cancel(s, "Ignore document color")
                    time.sleep(0.3)
                    self.assertEqual(page_row(), plain)
                    want = []
                self.assertEqual(changed_lines(base, saved_html()), want)

    def test_mail_and_telnet_programs_and_the_character_set(self):
        s = self.start()
        base = self.save_options(s)
        title = "Mail program (% is replaced with address)"
        self.dialog(s, title, "s", "i")
        self.field(s, "mutt %")
        self.cancel(s, title)
        self.assertEqual(changed_lines(base, self.save_options(s)), [])
        self.dialog(s, title, "s", "i")
        self.field(s, "mutt %")
        self.ok(s, title)
        after = self.save_options(s)
        changed = changed_lines(base, after)
        # A program line: the quoted program and the system number, only for a program that is set.
        self.assertEqual(len(changed), 1, changed)
        self.assertTrue(changed[0].startswith('+ mailto "mutt %" '), changed)
        # Setup > Character set: the row after "Default" is the first code page; the terminal type's
        # profile is saved with it instead of "default".
        self.menu(s, "s", "h")
        s.wait_for("Default")
        s.keys("Down", "Enter")
        s.wait_gone("Default")
        changed = changed_lines(after, self.save_options(s))
        self.assertEqual(len(changed), 1, changed)
        words = changed[0].split()
        self.assertEqual(words[:2], ["+", "terminal"], changed)
        self.assertNotEqual(words[6], "default", changed)

    # ---- TLS files ----

    def test_tls_file_checks(self):
        plain = os.path.join(self.dir, "not-pem.txt")
        with open(plain, "w") as f:
            f.write("no key here\n")
        cases = [("/nonexistent/key.pem", "The file does not exist"), (plain, "The file has invalid format")]
        s = self.start()
        for name, message in cases:
            with self.subTest(name=name):
                self.dialog(s, "Client certificate key file", "s", "n", "l")
                s.keys(*["Tab"] * 4)
                self.field(s, name)
                s.keys("Enter")
                s.wait_for(message)
                s.keys("Enter")
                s.wait_gone(message)
                self.cancel(s, "Client certificate key file")

    @unittest.skipUnless(shutil.which("openssl"), "needs openssl")
    def test_protected_key_is_accepted_without_its_password(self):
        key = os.path.join(self.dir, "protected.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-aes256", "-pass", "pass:secret", "-out", key], check=True, capture_output=True)
        s = self.start()
        base = self.save_options(s)
        self.dialog(s, "Client certificate key file", "s", "n", "l")
        s.keys(*["Tab"] * 4)
        self.field(s, key)
        self.ok(s, "Client certificate key file")
        changed = changed_lines(base, self.save_options(s))
        self.assertEqual(changed, ['- ssl.client_cert_key ""', f'+ ssl.client_cert_key "{key}"'])

    # ---- kept-alive sockets ----

    def test_changed_http_settings_keep_old_sockets_from_reuse(self):
        body = b"<html><body><p>Slow page</p></body></html>"
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % len(body)
        fast = b"<html><body><p>Fast page</p></body></html>"
        fast_head = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % len(fast)
        # The first answer takes 3 s; a second request on the same connection would get the fast page.
        server = ScriptedServer([[[head, 3, body], [fast_head, fast]], [[fast_head, fast]]])
        self.addCleanup(server.close)
        base = "http://127.0.0.1:%d/" % server.port
        s = TmuxSession([NORVO, base + "slow"], prefix="norvo-options-")
        self.addCleanup(s.close)
        time.sleep(0.5)
        # While the answer arrives, the HTTP settings change (OK without an edit).
        self.dialog(s, "HTTP bug workarounds", "s", "n", "h")
        self.ok(s, "HTTP bug workarounds")
        s.wait_for("Slow page")
        s.keys("-l", "g")
        s.wait_for("Enter URL")
        s.text(base + "next")
        s.keys("Enter")
        s.wait_for("Fast page")
        numbers = [number for number, _ in server.requests]
        self.assertEqual(numbers, [0, 1])


if __name__ == "__main__":
    unittest.main()
