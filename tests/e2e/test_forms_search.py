#!/usr/bin/env python3
"""Forms and search on a real terminal (tmux, 80x25) against a scripted server that records every
request: typing into a text field, a password field and a text area, a check box, a radio group, a
select's option menu, submitting by the button and by Enter, GET and POST (urlencoded and multipart
with an uploaded file), a reset, hostile names, uploads that are not regular files, the password
kept off the clipboard; searching a long page forwards and backwards with the hit highlighted and
the not-found message. Every expected request is derived by hand from the form rules."""
import os
import re
import shutil
import tempfile
import time
import unittest

from http_fixture import ScriptedServer
from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
NORVO = os.environ.get("NORVO_BIN") or os.path.join(BUILD, "norvo")

# Entries in order: q, pw, c, r=1, r=2, s, t, go, reset.
FORM = b"""<html><head><title>Form</title></head><body><form action="/find#top" method=get>
<p>Q <input name=q> P <input type=password name=pw>
<p>C <input type=checkbox name=c value=yes> R1 <input type=radio name=r value=1 checked> R2 <input type=radio name=r value=2>
<p>S <select name=s><option value=a>Alpha<option value=b>Beta</select>
<p>T <textarea name=t rows=2 cols=10></textarea>
<p><input type=submit name=go value=Send> <input type=reset>
</form></body></html>
"""

# One text field and no submit button: Enter in the field submits.
POST = b"""<html><head><title>Post</title></head><body>
<form action="/submit?k=1" method=post><p>Q <input name=q value="x&amp;y"></form></body></html>
"""

UPLOAD = b"""<html><head><title>Upload</title></head><body>
<form action="/up" method=post enctype="multipart/form-data">
<input type=hidden name='a"b' value=1><input type=hidden name="c&#13;&#10;X-Injected: 1" value=2><p>F <input type=file name=f size=60>
<p><input type=submit></form></body></html>
"""

RESET = b"""<html><head><title>Reset</title></head><body><form action="/r">
<p>Q <input name=q value=orig> <input type=reset></form></body></html>
"""

# Document line k - 1 holds "line k"; three lines hold the word needle.
NEEDLES = {40, 100, 160}
LONG = b"<html><head><title>Long</title></head><body><pre>" + b"\n".join(
    b"line %03d%s" % (k, b" <a href=/n100.html>needle</a> here" if k == 100 else
                      b" needle here" if k in NEEDLES else b"") for k in range(1, 301)) + \
    b"</pre></body></html>\n"

# A field five characters wide.
SCROLL = b"""<html><head><title>Scroll</title></head><body>
<form action="/s"><p>N <input name=n size=5></form></body></html>
"""

# The form in the left frame sends its answer into the right one.
FRAMESET = b"""<html><head><title>Frames</title></head>
<frameset cols="50%,*"><frame name=left src="/left.html"><frame name=right src="/right.html"></frameset></html>
"""
LEFT = b"""<html><body><form action="/answer" target=right><p>Q <input name=q size=10>
<input type=submit value=Go></form></body></html>
"""
RIGHT = b"<html><body><p>right side</body></html>"

# The same form in two code pages: a hidden value is sent in the bytes of the document's page.
def coded(charset, e_acute):
    return (b'<html><head><meta http-equiv="Content-Type" content="text/html; charset=%s"><title>Coded</title>'
            b'</head><body><form action=/coded method=post><input type=hidden name=h value="%s"><p>Q '
            b'<input name=q></form></body></html>' % (charset, e_acute))


# A hard-wrapped text area ten columns wide (cols + 1) and three rows high.
WRAP = b"""<html><head><title>Wrap</title></head><body>
<form action="/w"><p><textarea name=t cols=9 rows=3 wrap=hard></textarea><p><input type=submit></form></body></html>
"""

# Two hits on the first line and one on the third; the fourth lies on the second screen (line 45).
BRAILLE = b"<html><head><title>Braille</title></head><body><pre>a needle b needle\nplain\nneedle end\n" + \
    b"".join(b"filler %02d\n" % k for k in range(4, 45)) + b"needle last\n</pre></body></html>\n"

PAGES = {b"/form.html": FORM, b"/post.html": POST, b"/upload.html": UPLOAD, b"/reset.html": RESET,
         b"/long.html": LONG, b"/scroll.html": SCROLL, b"/frames.html": FRAMESET, b"/left.html": LEFT,
         b"/right.html": RIGHT, b"/wrap.html": WRAP, b"/braille.html": BRAILLE,
         b"/latin1.html": coded(b"iso-8859-1", b"\xe9"), b"/utf8.html": coded(b"utf-8", b"\xc3\xa9")}

BOUNDARY = b"-" * 27 + b"0" * 29


def app(request):
    path = request.split(b" ", 2)[1]
    body = PAGES.get(path, b"<html><head><title>Done</title></head><body>done</body></html>")
    return (b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % len(body)) + body


def box_text(screen):
    """The words of the screen, frames and line breaks taken out."""
    return re.sub(r"[\s│║]+", " ", screen)


def split(request):
    head, _, body = request.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    fields = {}
    for line in lines[1:]:
        name, _, value = line.partition(b": ")
        fields[name.lower()] = value
    return lines[0], fields, body


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(NORVO), "needs tmux and norvo")
class FormsAndSearch(unittest.TestCase):
    def setUp(self):
        self.server = ScriptedServer([[[app]] * 50])
        self.addCleanup(self.server.close)
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, True)

    def url(self, path):
        return f"http://127.0.0.1:{self.server.port}{path}"

    def start(self, path, wait, environment=""):
        s = TmuxSession([NORVO, self.url(path)], environment=environment, prefix="norvo-forms-")
        self.addCleanup(s.close)
        s.wait_for(wait)
        return s

    def requests(self):
        with self.server.lock:
            return [r for _, r in self.server.requests]

    def wait_request(self, prefix, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for r in self.requests():
                if r.startswith(prefix):
                    return r
            time.sleep(0.05)
        self.fail(f"no request {prefix!r}; got {self.requests()!r}")

    def cursor(self, s):
        x, y = s.tmux("display-message", "-p", "-t", "c", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def test_every_control_and_get_submission_by_the_button(self):
        s = self.start("/form.html", "[ Send ]")
        # The first entry, q, is selected; the cursor stands after the typed character and the field
        # shows the text followed by its filler.
        s.keys("a", "Space", "b")
        rows = s.wait_lines(lambda r: r[1].startswith("   Q a b___"), "typed text in q")
        q_column = rows[1].index("a b")
        self.assertEqual(self.cursor(s), (q_column + 3, 1))
        # The cursor moves over the field's unchanged cells.
        s.keys("Left", "Left")
        s.wait_until(lambda: self.cursor(s) == (q_column + 1, 1), "cursor moved left")
        s.keys("c")  # inserted at the cursor: "acb"... undone below
        s.wait_lines(lambda r: r[1].startswith("   Q ac b__"), "insertion at the cursor")
        self.assertEqual(self.cursor(s), (q_column + 2, 1))
        s.keys("BSpace")
        s.wait_lines(lambda r: r[1].startswith("   Q a b___"), "backspace")
        # The password shows stars.
        s.keys("Down", "s", "e", "c")
        s.wait_lines(lambda r: "P ***___" in r[1], "password stars")
        # Check box on; the second radio button takes the group's mark from the first.
        s.keys("Down", "Enter", "Down", "Down", "Enter")
        s.wait_lines(lambda r: r[3].startswith("   C [X] R1 [ ] R2 [X]"), "check box and radio")
        # The select's option menu: Beta.
        s.keys("Down", "Enter")
        s.wait_for("Beta  │")
        s.keys("Down", "Enter")
        s.wait_lines(lambda r: r[5].startswith("   S [Beta"), "chosen option")
        # Two lines in the text area.
        s.keys("Down", "x", "Enter", "y")
        s.wait_lines(lambda r: r[8].startswith("   x___") and r[9].startswith("   y___"), "text area")
        s.keys("Down", "Enter")
        r = self.wait_request(b"GET /find")
        line, fields, body = split(r)
        # The fragment stays out of the request; the text area's line break is sent as CR LF.
        self.assertEqual(line, b"GET /find?q=a+b&pw=sec&c=yes&r=2&s=b&t=x%0D%0Ay&go=Send HTTP/1.1")
        self.assertEqual(fields[b"referer"], self.url("/form.html").encode())
        self.assertNotIn(b"content-length", fields)
        self.assertEqual(body, b"")

    def test_enter_in_the_only_text_field_posts_urlencoded(self):
        s = self.start("/post.html", "Q x&y")
        s.keys("z", "Enter")
        r = self.wait_request(b"POST ")
        line, fields, body = split(r)
        self.assertEqual(line, b"POST /submit?k=1 HTTP/1.1")
        self.assertEqual(fields[b"content-type"], b"application/x-www-form-urlencoded")
        self.assertEqual(body, b"q=x%26yz")
        self.assertEqual(fields[b"content-length"], b"8")
        s.wait_for("done")

    def test_values_are_sent_in_the_documents_code_page(self):
        for path, sent in ((b"/latin1.html", b"h=%E9&q=x"), (b"/utf8.html", b"h=%C3%A9&q=x")):
            with self.subTest(path=path):
                s = self.start(path.decode(), "Q ____")
                s.keys("x", "Enter")
                self.assertEqual(split(self.wait_request(b"POST /coded"))[2], sent)
                with self.server.lock:
                    self.server.requests.clear()
                s.close()

    def test_multipart_with_an_upload_and_hostile_names(self):
        sub = os.path.join(self.dir, "da\"ta")
        os.mkdir(sub)
        name = os.path.join(sub, 'a"b.txt')
        with open(name, "wb") as f:
            f.write(b"hello\r\n--x\n")
        s = self.start("/upload.html", "[ Submit ]")
        s.text(name)
        s.keys("Down", "Enter")
        r = self.wait_request(b"POST /up")
        line, fields, body = split(r)
        self.assertEqual(fields[b"content-type"], b"multipart/form-data; boundary=" + BOUNDARY)
        # A '"' in a control name or file name cannot end the quoted parameter; CR and LF from
        # character references in a name arrive as blanks and start no header line; the file name is the
        # part after the last '/'; a text type names the terminal's code page (7-bit ASCII under LANG=C).
        self.assertEqual(body, b"--" + BOUNDARY + b"\r\n"
                         b'Content-Disposition: form-data; name="a%22b"\r\n\r\n1\r\n'
                         b"--" + BOUNDARY + b"\r\n"
                         b'Content-Disposition: form-data; name="c  X-Injected: 1"\r\n\r\n2\r\n'
                         b"--" + BOUNDARY + b"\r\n"
                         b'Content-Disposition: form-data; name="f"; filename="a%22b.txt"\r\n'
                         b"Content-Type: text/plain; charset=us-ascii\r\n\r\n"
                         b"hello\r\n--x\n\r\n"
                         b"--" + BOUNDARY + b"--\r\n")
        self.assertEqual(int(fields[b"content-length"]), len(body))

    def test_uploads_that_are_not_regular_files_are_refused_without_blocking(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        for path in ("/dev/zero", fifo, self.dir):
            with self.subTest(path=path):
                s = self.start("/upload.html", "[ Submit ]")
                s.text(path)
                s.keys("Down", "Enter")
                s.wait_for("Error while posting form")
                rows = s.wait_for("Not a regular file")
                self.assertIn(f"Could not get file {path}: Not a regular file", box_text(rows))
                # The program still answers: the box closes and the page is there.
                s.keys("Enter")
                s.wait_gone("Error while posting form")
                s.wait_for("[ Submit ]")
                s.close()
        self.assertFalse([r for r in self.requests() if r.startswith(b"POST")])

    def test_upload_larger_than_the_limit_is_refused(self):
        big = os.path.join(self.dir, "big")
        with open(big, "wb") as f:
            f.truncate(16 * 1024 * 1024 + 1)
        s = self.start("/upload.html", "[ Submit ]")
        s.text(big)
        s.keys("Down", "Enter")
        s.wait_for("Error while posting form")
        rows = s.wait_until(lambda: "send" in s.screen(), "the whole box") or s.screen()
        self.assertIn(f"Could not get file {big}: File too large to send", box_text(rows))
        self.assertFalse([r for r in self.requests() if r.startswith(b"POST")])

    def test_text_field_scrolls_and_sends_its_whole_value(self):
        s = self.start("/scroll.html", "N _____")
        s.keys("a", "b", "c", "d", "e", "f", "g", "h")
        # size=5 gives six cells: the last five characters and the cursor on the filler after them.
        rows = s.wait_lines(lambda r: r[1].rstrip() == "   N defgh_", "scrolled field")
        x = rows[1].index("defgh")
        self.assertEqual(self.cursor(s), (x + 5, 1))
        s.keys("Home")
        s.wait_lines(lambda r: r[1].rstrip() == "   N abcdef", "field scrolled back")
        self.assertEqual(self.cursor(s), (x, 1))
        s.keys("Enter")
        self.assertEqual(split(self.wait_request(b"GET /s?"))[0], b"GET /s?n=abcdefgh HTTP/1.1")

    def test_submission_into_the_target_frame(self):
        s = self.start("/frames.html", "right side")
        s.wait_for("Q __________")
        s.keys("x", "Enter", "Enter")
        s.wait_for("done")
        self.assertEqual(split(self.wait_request(b"GET /answer"))[0], b"GET /answer?q=x HTTP/1.1")
        rows = s.lines()
        # The left frame still shows the form; the answer replaced the right frame's page.
        self.assertTrue(any("Q x" in r and "done" in r for r in rows), "\n".join(rows))
        self.assertFalse(any("right side" in r for r in rows))

    def test_missing_upload_file_names_the_error(self):
        s = self.start("/upload.html", "[ Submit ]")
        missing = os.path.join(self.dir, "missing.txt")
        s.text(missing)
        s.keys("Down", "Enter")
        rows = s.wait_for("Error while posting form")
        self.assertIn(f"Could not get file {missing}: No such file or directory", box_text(rows))
        self.assertFalse([r for r in self.requests() if r.startswith(b"POST")])

    def test_hard_wrapped_text_area_is_sent_with_its_breaks_and_the_typed_line_end(self):
        s = self.start("/wrap.html", "[ Submit ]")
        # aaaa, space, six b, space, cc: the tenth character breaks the line at the first space. The
        # line end typed after cc stays a line end (it is not turned into a space).
        s.keys(*"aaaa", "Space", *"bbbbbb", "Space", "c", "c", "Enter", "d", "d")
        s.wait_lines(lambda r: r[1].startswith("   aaaa______") and r[2].startswith("   bbbbbb cc_")
                     and r[3].startswith("   dd________"), "three lines of the area")
        s.keys("Down", "Enter")
        line = split(self.wait_request(b"GET /w?"))[0]
        self.assertEqual(line, b"GET /w?t=aaaa%0D%0Abbbbbb+cc%0D%0Add HTTP/1.1")

    def test_braille_find_next_moves_the_cursor_from_hit_to_hit(self):
        home = os.path.join(self.dir, "home")
        os.makedirs(os.path.join(home, "norvo.cfg"))
        with open(os.path.join(home, "norvo.cfg", "norvo.cfg"), "w") as f:
            f.write('terminal "screen" 0 2 0 default\n')
        s = self.start("/braille.html", "filler 04", environment=f"HOME={home} TERM=screen")

        def cursor_at(x, y):
            s.wait_until(lambda: self.cursor(s) == (x, y), f"cursor at {x}, {y}")

        s.keys("/")
        s.wait_for("Search for text")
        s.text("needle")
        s.keys("Enter")
        # The first screen has hits: the cursor goes to the first of them (the text starts in column 1).
        cursor_at(3, 1)
        # n: the hits of the screen in reading order, then the next page with one (lines 24-46).
        s.keys("n")
        cursor_at(12, 1)
        s.keys("n")
        cursor_at(1, 3)
        s.keys("n")
        s.wait_lines(lambda r: r[1].strip() == "filler 24", "second screen")
        cursor_at(1, 45 - 23)
        # N: no hit before the cursor on this screen; the page above, on its last hit.
        s.keys("N")
        s.wait_lines(lambda r: r[1].strip() == "a needle b needle", "first screen again")
        cursor_at(1, 3)

    def test_reset_gives_back_the_default_value(self):
        s = self.start("/reset.html", "[ Reset ]")
        s.keys("z", "z")
        s.wait_lines(lambda r: r[1].startswith("   Q origzz__"), "typed")
        s.keys("Down", "Enter")
        s.wait_lines(lambda r: r[1].startswith("   Q orig___"), "reset value")
        # Nothing was fetched by the reset.
        self.assertEqual([split(r)[0] for r in self.requests()], [b"GET /reset.html HTTP/1.1"])

    def test_password_never_reaches_the_clipboard(self):
        s = self.start("/form.html", "[ Send ]")
        # Copy q's value, then press every copy and cut key in the password field; pasting into the
        # text area must give q's value, and the cut still empties the password.
        s.keys("a", "b", "C-b")
        s.keys("Down", "s", "e", "c", "C-b", "C-IC", "C-u", "s", "e", "c", "C-k", "Home", "C-k")
        s.keys("Home", "C-x")
        s.wait_lines(lambda r: "P _____" in r[1], "password cut")
        s.keys("x", "y")
        s.keys("Down", "Down", "Down", "Down", "Down", "C-v")
        s.wait_lines(lambda r: r[8].startswith("   ab___"), "pasted q's value")
        s.keys("Down", "Enter")
        line = split(self.wait_request(b"GET /find"))[0]
        self.assertEqual(line, b"GET /find?q=ab&pw=xy&r=1&s=a&t=ab&go=Send HTTP/1.1")

    def test_search_forward_backward_highlight_and_not_found(self):
        s = self.start("/long.html", "line 001")

        def top_line(want):
            return s.wait_lines(lambda r: r[1].strip().startswith(want), f"top line {want}")

        s.keys("/")
        s.wait_for("Search for text")
        s.text("NEEDLE")
        s.keys("Enter")
        # From the first screen (lines 1-23) the next page holding a hit: lines 24-46.
        rows = top_line("line 024")
        self.assertTrue(rows[40 - 23].strip().startswith("line 040 needle here"))
        # The six cells of the hit show swapped colours (black on the light grey of the text).
        shown = s.screen(attributes=True).split("\n")[40 - 23]
        self.assertIn("line 040 \x1b[30m\x1b[47mneedle\x1b[37m\x1b[40m here", shown)
        # n: the next page from the one after the screen: lines 93-115 hold line 100, whose hit is
        # a hyperlink: it becomes the selected entry, whose URL the status line shows.
        s.keys("n")
        top_line("line 093")
        s.wait_lines(lambda r: r[24].strip() == self.url("/n100.html"), "the link with the hit selected")
        # N: backwards from the page above: lines 24-46 again.
        s.keys("N")
        top_line("line 024")
        # Backwards from the first page wraps to the last page (from line 300 in steps of 23)
        # and on down to the page with line 160: lines 139-161.
        s.keys("N")
        top_line("line 139")
        # The direction stayed forward: n wraps past the end to line 40 again.
        s.keys("n")
        top_line("line 024")
        # "?" searches backwards from the screen (lines 24-46): up, wrapping to the end, and down to lines 93-115.
        s.keys("?")
        s.wait_for("Search backward")
        s.text("line 093")
        s.keys("Enter")
        top_line("line 093")
        s.keys("/")
        s.wait_for("Search for text")
        s.text("no such words")
        s.keys("Enter")
        s.wait_for("Search string not found")
        s.keys("Enter")
        s.wait_gone("Search string not found")
        top_line("line 093")
        # Both dialogs share one history, newest first.
        s.keys("?")
        s.wait_for("Search backward")
        s.keys("Up")
        s.wait_for("no such words")
        s.keys("Up")
        s.wait_lines(lambda r: any("║  line 093 " in row for row in r), "the older search in the field")
        s.keys("Escape")
        s.wait_gone("Search backward")


if __name__ == "__main__":
    unittest.main()
