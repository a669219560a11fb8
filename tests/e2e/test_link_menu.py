#!/usr/bin/env python3
"""The link menu, document information and saving on a real terminal (tmux, 80x25) against nginx
over http and https: the Link menu of the menu bar on a hyperlink (follow, download), the entry's
description to the clipboard (Ctrl+Insert, pasted into Go to URL), Info with the TLS cipher and the
certificate authority, Header info, "Save formatted document" byte for byte as -dump writes the page,
"Save as" byte for byte as the object, an image map's entry followed through its menu, a target that
names no frame opened in a new window, the About, Version and Resources boxes (Resources following
a running download), "Load clipboard from a file" on a FIFO, proposed names that would start with a
dot, and a run without a configuration directory that leaves no history file behind."""
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from nginx_server import NGINX, free_port, make_readable, nginx_config, start_nginx, stop
from test_downloads import wait_for_file
from tls_fixture import OPENSSL, make_pki
from tmux_session import TmuxSession

BUILD = os.environ.get("NORVO_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
NORVO = os.environ.get("NORVO_BIN") or os.path.join(BUILD, "norvo")

# The entries of the index, in order: second, data, the image map, elsewhere, hidden, big, a linked
# image.
INDEX = """<html><head><title>Index</title></head><body>
<p><a href="page2.html">second</a></p>
<p><a href="data.bin">data</a></p>
<p><img src="pic.png" usemap="#nav" alt="map"></p>
<map name="nav"><area href="area1.html" alt="First area"><area href="page2.html" alt="Second area"></map>
<p><a href="page2.html" target="elsewhere">elsewhere</a></p>
<p><a href="%E2%80%A4hidden">hidden</a></p>
<p><a href="big.bin">big</a></p>
<p><a href="page2.html"><img src="img.txt" alt="picture"></a></p>
<table border=1><tr><td>cell one</td><td>cell two</td></tr></table>
</body></html>
"""


def box_lines(screen):
    """The rows of the box in the middle of the screen, without what is beside it."""
    return [row[row.index("║"):] for row in screen.split("\n") if "║" in row]


@unittest.skipUnless(shutil.which("tmux") and os.path.exists(NGINX) and os.path.exists(OPENSSL)
                     and os.path.exists(NORVO), "needs tmux, nginx, openssl and norvo")
class LinkMenu(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        os.chmod(cls.dir, 0o755)
        make_pki(cls.dir)
        www = os.path.join(cls.dir, "www")
        os.makedirs(www)
        os.makedirs(os.path.join(cls.dir, "tmp"))
        cls.data = os.urandom(200000)
        files = {
            "index.html": INDEX.encode(),
            "page2.html": b"<html><body><p>This is page 2.</p></body></html>\n",
            "area1.html": b"<html><body><p>The first area.</p></body></html>\n",
            "data.bin": cls.data,
            "img.txt": b"the image's bytes\n",
            "big.bin": os.urandom(3000000),
        }
        for name, content in files.items():
            with open(os.path.join(www, name), "wb") as f:
                f.write(content)
        make_readable(cls.dir)
        cls.port, cls.tls_port = free_port(), free_port()
        config = nginx_config(cls.dir, """  types { text/html html; application/octet-stream bin; text/plain txt; }
  access_log off;
""", f"""
  server {{ listen 127.0.0.1:{cls.port}; root {www}; location = /big.bin {{ limit_rate 300k; }} }}
  server {{
    listen 127.0.0.1:{cls.tls_port} ssl; root {www};
    ssl_certificate {cls.dir}/valid.crt; ssl_certificate_key {cls.dir}/valid.key;
  }}""")
        cls.nginx = start_nginx(cls.dir, config, [cls.port, cls.tls_port])

    @classmethod
    def tearDownClass(cls):
        stop(cls.nginx)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.out = tempfile.mkdtemp(prefix="norvo-saved-")
        self.addCleanup(shutil.rmtree, self.out, True)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path}"

    def start(self, args=(), environment="", url=None, wait="second"):
        s = TmuxSession([NORVO, *args, url or self.url("index.html")], environment=environment,
                        prefix="norvo-linkmenu-")
        self.addCleanup(s.close)
        s.wait_for(wait)
        return s

    def wait_status(self, s, text):
        return s.wait_lines(lambda rows: rows[24].strip() == text, f"status line {text!r}")

    def menu(self, s, entry, row=None):
        """Opens the menu bar, then the entry's menu by its hotkey, then the row by its hotkey."""
        s.keys("Escape")
        s.wait_lines(lambda rows: "File" in rows[0] and "Help" in rows[0], "the menu bar")
        s.text(entry)
        if row:
            time.sleep(0.2)
            s.text(row)

    def name_file(self, s, path):
        s.wait_for("Save to file")
        s.keys("C-u")
        s.text(path)
        s.keys("Enter")

    def quit(self, s):
        s.keys("-l", "Q")
        self.assertEqual(s.exit_code(), "0")

    def test_link_menu_follows_and_downloads_the_entry(self):
        s = self.start()
        self.wait_status(s, self.url("page2.html"))
        self.menu(s, "l")
        screen = s.wait_for("Follow link")
        self.assertRegex(screen, r"Follow link +Enter")
        self.assertRegex(screen, r"Download link +d")
        s.keys("Enter")
        s.wait_for("This is page 2.")
        s.keys("Left")
        s.wait_for("second")
        s.keys("Down")
        self.wait_status(s, self.url("data.bin"))
        self.menu(s, "l", "d")
        screen = s.wait_for("Save to file")
        self.assertIn("data.bin", screen)
        target = os.path.join(self.out, "data.bin")
        self.name_file(s, target)
        self.assertTrue(wait_for_file(target, self.data), "the download is the object")
        self.quit(s)

    def test_description_goes_to_the_clipboard(self):
        s = self.start()
        self.wait_status(s, self.url("page2.html"))
        s.keys("C-IC")
        s.keys("-l", "g")
        s.wait_for("Go to URL")
        s.keys("C-v")
        s.wait_for(self.url("page2.html"))
        s.keys("Escape")
        s.wait_gone("Go to URL")
        # An image map's entry is described by the map's URL.
        s.keys("Down", "Down")
        self.wait_status(s, "Usemap " + self.url("index.html#nav"))
        self.quit(s)

    def test_info_and_header_info_of_an_https_page(self):
        url = f"https://127.0.0.1:{self.tls_port}/index.html"
        s = self.start(["-ssl.builtin-certificates", "0"], environment="SSL_CERT_FILE=" + os.path.join(self.dir, "ca.crt"),
                       url=url)
        s.keys("-l", "=")
        screen = s.wait_for("SSL cipher")
        self.assertIn("URL: " + url, screen)
        self.assertIn("IP address: 127.0.0.1", screen)
        self.assertIn("Size: %d" % len(INDEX), screen)
        self.assertIn("Content-Type: text/html", screen)
        self.assertIn("Server: nginx", screen)
        # nginx names no charset: the page's code page is the assumed one.
        self.assertRegex(screen, r"Codepage: .+ \(assumed\)")
        self.assertRegex(screen, r"Last modified: \w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT")
        self.assertRegex(screen, r"SSL cipher: \d+-bit TLSv1\.[23] [A-Z0-9_-]+")
        self.assertIn("Certificate authority: Norvo Test Authority, NZ", screen)
        self.assertIn(f"Link: https://127.0.0.1:{self.tls_port}/page2.html", screen)
        s.keys("Enter")
        s.wait_gone("SSL cipher")
        s.keys("-l", "|")
        screen = s.wait_for("Header info")
        self.assertIn("HTTP/1.1 200 OK", screen)
        self.assertIn("Content-Length: %d" % len(INDEX), screen)
        s.keys("Enter")
        s.wait_gone("Header info")
        self.quit(s)

    def test_saved_documents_match_the_dump_and_the_object(self):
        s = self.start()
        formatted = os.path.join(self.out, "formatted.txt")
        self.menu(s, "f", "d")
        self.name_file(s, formatted)
        dump = subprocess.run([NORVO, "-dump", "-width", "80", self.url("index.html")], capture_output=True,
                              timeout=30, env={"HOME": s.dir, "LANG": "C", "PATH": os.environ["PATH"]})
        self.assertEqual(dump.returncode, 0)
        self.assertIn(b"+------", dump.stdout, "the table's frame is in the dump")
        self.assertTrue(wait_for_file(formatted, dump.stdout), "Save formatted document writes what -dump does")
        source = os.path.join(self.out, "source.html")
        self.menu(s, "f", "v")
        self.name_file(s, source)
        self.assertTrue(wait_for_file(source, INDEX.encode()), "Save as writes the object")
        self.quit(s)

    def test_image_keys_save_url_and_the_plain_switch(self):
        s = self.start()
        s.keys("-l", "6")
        s.keys("Down")
        self.wait_status(s, self.url("page2.html"))
        # "i" shows the entry's image, "I" offers to download it.
        s.keys("-l", "i")
        s.wait_for("the image's bytes")
        s.keys("Left")
        s.wait_for("second")
        self.wait_status(s, self.url("page2.html"))
        s.keys("-l", "I")
        screen = s.wait_for("Save to file")
        self.assertRegex(screen, r"║  img\.txt +║")
        s.keys("Escape")
        s.wait_gone("Save to file")
        # Save URL as: the typed URL downloaded into the named file.
        self.menu(s, "f", "u")
        s.wait_for("Save URL")
        s.text(self.url("data.bin"))
        s.keys("Enter")
        target = os.path.join(self.out, "typed.bin")
        self.name_file(s, target)
        self.assertTrue(wait_for_file(target, self.data))
        # The switch to plain text shows the source, and back.
        s.keys("-l", "\\")
        s.wait_for("<title>Index</title>")
        s.keys("-l", "\\")
        s.wait_gone("<title>Index</title>")
        self.quit(s)

    def test_image_map_entry_opens_the_map_menu(self):
        s = self.start()
        s.keys("Down", "Down")
        self.wait_status(s, "Usemap " + self.url("index.html#nav"))
        s.keys("Enter")
        screen = s.wait_for("Second area")
        self.assertIn("First area", screen)
        s.keys("Down", "Enter")
        s.wait_for("This is page 2.")
        # Back on the index the map's entry is selected again.
        s.keys("Left")
        self.wait_status(s, "Usemap " + self.url("index.html#nav"))
        s.keys("Enter")
        s.wait_for("First area")
        s.keys("Enter")
        s.wait_for("The first area.")
        self.quit(s)

    def test_target_without_a_frame_opens_a_new_window(self):
        record = os.path.join(self.out, "record")
        recorder = os.path.join(self.out, "xterm.sh")
        with open(recorder, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > {record}.tmp && mv {record}.tmp {record}\n")
        os.chmod(recorder, 0o755)
        s = self.start(["-html-target-in-new-window", "1"], environment=f"DISPLAY=:0 NORVO_XTERM={recorder}")
        s.keys("Down", "Down", "Down")
        self.wait_status(s, self.url("page2.html"))
        # The link menu offers a new window under X.
        self.menu(s, "l")
        s.wait_for("Open in new window")
        s.keys("Escape")
        s.wait_gone("Open in new window")
        s.keys("Enter")
        end = time.monotonic() + 10
        while not os.path.exists(record) and time.monotonic() < end:
            time.sleep(0.05)
        with open(record) as f:
            words = f.read().split("\n")
        # The program itself, then its parameters; the URL encoded for a command line.
        self.assertEqual(os.path.realpath(words[0]), os.path.realpath(NORVO))
        self.assertEqual(words[1:7], ["-base-session", "1", "-target", "elsewhere",
                                      f"+++http+3A+2F+2F127.0.0.1+3A{self.port}+2Fpage2.html", ""])
        self.assertNotIn("This is page 2.", s.screen(), "the page stays in this window")
        self.quit(s)

    def test_about_version_and_resources_while_downloading(self):
        s = self.start()
        self.menu(s, "h", "a")
        s.wait_for("Text and graphics WWW browser")
        self.assertIn("Norvo 2.22", s.screen())
        s.keys("Tab")
        time.sleep(0.1)
        s.keys("Enter")
        screen = s.wait_for("Version information")
        self.assertRegex(screen, r"Operating system type: +%s" % re.escape(os.uname().sysname))
        self.assertRegex(screen, r"Word size: +Memory 64-bit, file size 64-bit")
        # The directory's name is longer than the box is wide: it comes on a line of its own.
        self.assertIn("Configuration directory:", screen)
        self.assertIn(os.path.join(s.dir, "home", "norvo.cfg") + "/", screen)
        s.keys("Enter")
        s.wait_gone("Version information")
        # A slow download runs in the background while the box is open.
        s.keys("Down", "Down", "Down", "Down", "Down")
        self.wait_status(s, self.url("big.bin"))
        s.keys("-l", "d")
        self.name_file(s, os.path.join(self.out, "big.bin"))
        s.wait_for("Background")
        s.keys("Enter")
        s.wait_gone("Background")
        self.menu(s, "f", "i")
        first = box_lines(s.wait_for("1 transferring"))
        # The figures move while the download runs (bytes held, timers, connections).
        s.wait_until(lambda: box_lines(s.screen()) != first, "the box following the download")
        s.keys("Enter")
        s.wait_gone("Resources:")
        time.sleep(0.3)
        self.assertNotIn("Resources:", s.screen(), "a closed box stays closed")
        # The download still runs: quitting asks first.
        s.keys("-l", "Q")
        s.wait_for("terminate all")
        s.keys("Enter")
        self.assertEqual(s.exit_code(), "0")

    def test_clipboard_files(self):
        s = self.start()
        source = os.path.join(self.out, "clip.txt")
        with open(source, "w") as f:
            f.write("from a file")
        self.menu(s, "v", "l")
        s.wait_for("Load clipboard from a file")
        s.text(source)
        s.keys("Enter")
        s.wait_gone("Load clipboard from a file")
        s.keys("-l", "g")
        s.wait_for("Go to URL")
        s.keys("C-v")
        s.wait_for("from a file")
        s.keys("Escape")
        s.wait_gone("Go to URL")
        saved = os.path.join(self.out, "saved.txt")
        self.menu(s, "v", "v")
        # The proposed name is "_"; Ctrl+U would cut it into the clipboard, Backspace only deletes.
        s.wait_for("Save to file")
        s.keys("BSpace")
        s.text(saved)
        s.keys("Enter")
        self.assertTrue(wait_for_file(saved, b"from a file"))
        # A FIFO without a writer would hold a blocking read for ever: it is refused at once.
        fifo = os.path.join(self.out, "fifo")
        os.mkfifo(fifo)
        self.menu(s, "v", "l")
        s.wait_for("Load clipboard from a file")
        s.text(fifo)
        s.keys("Enter")
        screen = s.wait_for("Error reading the file", timeout=5)
        self.assertIn("Invalid argument", screen)
        s.keys("Enter")
        s.wait_gone("Error reading the file")
        s.keys("Down")
        self.wait_status(s, self.url("data.bin"))
        self.quit(s)

    def test_right_click_opens_the_link_menu_and_the_os_shell_comes_back(self):
        mark = os.path.join(self.out, "shell-ran")
        shell = os.path.join(self.out, "shell.sh")
        with open(shell, "w") as f:
            f.write(f"#!/bin/sh\ntouch {mark}\n")
        os.chmod(shell, 0o755)
        s = self.start(environment=f"COMSPEC={shell}")
        # "data" is on screen row 4 (1-based), columns 4 to 7. The mouse takes no events for a moment
        # after it is attached: the click is sent again until the menu shows.
        s.mouse_until(b"\x1b[<2;5;4M\x1b[<2;5;4m", lambda: "Follow link" in s.screen(), "the link menu")
        self.assertIn("Download link", s.screen())
        self.wait_status(s, self.url("data.bin"))
        s.keys("Escape")
        s.wait_gone("Follow link")
        self.menu(s, "f", "o")
        end = time.monotonic() + 10
        while not os.path.exists(mark) and time.monotonic() < end:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(mark), "the shell ran")
        s.wait_for("second")
        self.quit(s)

    def test_dump_lists_an_image_by_its_url(self):
        page = os.path.join(self.out, "images.html")
        with open(page, "w") as f:
            f.write('<p><img src="http://h/alone.png" alt="a"> <a href="http://h/x"><img src="y.png"></a></p>')
        dump = subprocess.run([NORVO, "-dump", "-html-numbered-links", "1", "file://" + page], capture_output=True,
                              timeout=30, env={"HOME": self.out, "LANG": "C", "PATH": os.environ["PATH"]})
        self.assertEqual(dump.returncode, 0, dump.stderr)
        self.assertTrue(dump.stdout.endswith(b"\nLinks:\n1. Image: http://h/alone.png\n2. http://h/x\n"),
                        dump.stdout)

    def test_proposed_name_never_starts_with_a_dot(self):
        s = self.start()
        s.keys("Down", "Down", "Down", "Down")
        self.wait_status(s, self.url("%E2%80%A4hidden"))
        s.keys("-l", "d")
        s.wait_for("Save to file")
        s.wait_lines(lambda rows: any(re.search(r"║  _\.hidden +║", row) for row in rows), "the name _.hidden")
        s.keys("Escape")
        s.wait_gone("Save to file")
        self.quit(s)

    def test_without_a_configuration_directory_no_history_is_written(self):
        work = tempfile.mkdtemp(prefix="norvo-nocfg-")
        self.addCleanup(shutil.rmtree, work, True)
        home_file = os.path.join(work, "home-is-a-file")
        with open(home_file, "w") as f:
            f.write("x")
        s = TmuxSession(["sh", "-c", f"cd {work} && exec {NORVO} {self.url('index.html')}"],
                        environment=f"HOME={home_file}", prefix="norvo-nocfg-")
        self.addCleanup(s.close)
        s.wait_for("second", timeout=20)
        # Without a configuration directory every run is a first run: the welcome box comes first.
        s.wait_for("Welcome")
        s.keys("Enter")
        s.wait_gone("Welcome")
        s.keys("-l", "g")
        s.wait_for("Go to URL")
        s.text(self.url("page2.html"))
        s.keys("Enter")
        s.wait_for("This is page 2.")
        s.keys("-l", "Q")
        self.assertEqual(s.exit_code(), "0")
        self.assertEqual(sorted(os.listdir(work)), ["home-is-a-file"])


if __name__ == "__main__":
    unittest.main()
