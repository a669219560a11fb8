#!/usr/bin/env python3
"""Files the program saves survive a kill -9 at any moment of the save: after the kill the file holds
either all of its old bytes or all of its new ones, and the next run saves it whole.

A first run under strace, limited with -P to the file and its temporary name, lists the system calls
of the save; then the program runs again once for each of them and strace kills it with SIGKILL just
before that call (inject=NAME:signal=KILL:when=N counts only the calls that -P lets through)."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from fresh_home import NORVO, FreshHomeTest
from http_fixture import ScriptedServer
from tmux_session import TmuxSession

TRACE_LINE = re.compile(r"^([a-z0-9_]+)\(")


def save_calls(trace_path, temporary):
    """The (name, n) of every call in the trace from the first that names the temporary file (the
    start of the save; reading the file at start-up comes before), n counting the calls of that name
    from the start of the trace."""
    calls, seen, saving = [], {}, False
    with open(trace_path) as f:
        for line in f:
            m = TRACE_LINE.match(line)
            if m:
                name = m.group(1)
                seen[name] = seen.get(name, 0) + 1
                saving = saving or temporary in line
                if saving:
                    calls.append((name, seen[name]))
    return calls


def strace_words(trace, paths, inject=None):
    words = ["strace", "-o", trace]
    for p in paths:
        words += ["-P", p]
    if inject:
        words += ["-e", "inject=%s:signal=KILL:when=%d" % inject]
    return words


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def cookie_line(name, value, expires):
    return b'"127.0.0.1" "127.0.0.1" "/" "%s" "%s" 0 "1700000000" "%d"\r\n' % (name, value, expires)


class KilledSaves(FreshHomeTest):
    def setUp(self):
        super().setUp()
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        os.mkdir(self.cfg, 0o700)
        self.trace = os.path.join(self.home, "trace")

    def check_every_kill_point(self, run, path, temporary, old, same=lambda a, b: a == b):
        """run(words) runs the program behind the strace words and returns its exit code. Returns the
        file as a whole save leaves it, after checking every kill point against it and old; same(a, b)
        tells whether two whole saves are the same save."""
        def reset():
            for name in os.listdir(self.cfg):
                os.unlink(os.path.join(self.cfg, name))
            if old is not None:
                with open(path, "wb") as f:
                    f.write(old)

        paths = [path, temporary]
        reset()
        self.assertEqual(run(strace_words(self.trace, paths)), 0)
        new = read_or_none(path)
        calls = save_calls(self.trace, temporary)
        names = [name for name, _ in calls]
        # The save goes through a temporary file renamed over the old one.
        self.assertIn("rename", names, calls)
        self.assertNotEqual(new, old)
        for call in calls:
            reset()
            code = run(strace_words(self.trace, paths, call))
            self.assertEqual(code, -9, "killed before %s #%d" % call)
            left = read_or_none(path)
            self.assertTrue(left == old or same(left, new), "after a kill before %s #%d: %r" % (call + (left,)))
            # The next run takes over what the killed one left and saves the whole file.
            self.assertEqual(run([]), 0)
            self.assertTrue(same(read_or_none(path), new), "the save after a kill before %s #%d" % call)
            stem = os.path.basename(temporary)[:-1]
            left_over = [n for n in os.listdir(self.cfg) if n.startswith(stem) and n[len(stem):].isdigit()]
            self.assertEqual(left_over, [], "temporary files left after a kill before %s #%d" % call)
        return new

    def test_cookie_file(self):
        # Forty saved cookies; the page sets one more, so the new file is the old one with a line more.
        expires = int(time.time()) + 30 * 86400
        old = b"".join(cookie_line(b"c%d" % i, b"v" * 40, expires) for i in range(40))
        body = b"page"
        answer = (b"HTTP/1.1 200 OK\r\nSet-Cookie: fresh=1; Max-Age=86400\r\nContent-Length: %d\r\n\r\n%s"
                  % (len(body), body))
        server = ScriptedServer([[[answer]]])
        self.addCleanup(server.close)
        url = "http://127.0.0.1:%d/" % server.port
        env = {"HOME": self.home, "LANG": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}

        def run(words):
            p = subprocess.run(words + [NORVO, "-source", url], stdin=subprocess.DEVNULL,
                               capture_output=True, env=env, timeout=60)
            return p.returncode

        # The fresh cookie's times are those of its run.
        def same(a, b):
            mask = lambda t: re.sub(rb'("fresh" "1" 0) "\d+" "\d+"', rb"\1", t or b"")
            return a is not None and b is not None and mask(a) == mask(b)

        path = os.path.join(self.cfg, "cookies.txt")
        new = self.check_every_kill_point(run, path, os.path.join(self.cfg, "cookies.t0"), old, same)
        lines = new.split(b"\r\n")
        self.assertEqual(len(lines), 42)
        self.assertEqual(sorted(l + b"\r\n" for l in lines if l and b'"fresh"' not in l),
                         sorted(old.split(b"\r\n")[i] + b"\r\n" for i in range(40)))
        self.assertEqual(sum(b'"fresh" "1" 0' in l for l in lines), 1)

    def test_history_file(self):
        # An interactive run opens a page through Go to URL and quits; its history gains the URL.
        page = os.path.join(self.home, "page.html")
        with open(page, "wb") as f:
            f.write(b"<p>Saved history page.")
        url = "file://" + page
        old = b"".join(b"http://example.org/page%d.html\r\n" % i for i in range(30))

        def run(words):
            s = TmuxSession(words + [NORVO], environment="HOME=" + self.home)
            try:
                # The first key may come before the program reads keys: g is sent until it is seen.
                def asked():
                    s.keys("-l", "g")
                    time.sleep(0.2)
                    return "Go to URL" in s.screen()
                s.wait_until(asked, "the Go to URL dialog")
                s.text(url)
                s.keys("Enter")
                s.wait_for("Saved history page.")
                s.keys("-l", "Q")
                code = int(s.exit_code(timeout=30))
            finally:
                s.close()
            # The shell reports a signal as 128 plus its number.
            return -(code - 128) if code > 128 else code

        path = os.path.join(self.cfg, "norvo.his")
        new = self.check_every_kill_point(run, path, os.path.join(self.cfg, "norvo.h0"), old)
        self.assertEqual(new, old + url.encode() + b"\r\n")


    def interactive_save(self, keys, target, old):
        """The kill points of a save started in the browser: a page with a link, the keys that open
        the "Save to file" question, the target's name typed, Overwrite for the old file."""
        page = os.path.join(self.home, "page.html")
        data = os.path.join(self.home, "data.bin")
        with open(page, "wb") as f:
            f.write(b'<p>Saved page <a href="data.bin">data</a>.')
        with open(data, "wb") as f:
            f.write(bytes(range(256)) * 64)

        def run(words):
            s = TmuxSession(words + [NORVO, "file://" + page], environment="HOME=" + self.home)
            try:
                s.wait_for("Saved page")
                for key in keys:
                    s.keys(*key)
                    time.sleep(0.3)
                s.wait_for("Save to file")
                s.keys("C-u")
                s.text(target)
                s.keys("Enter")
                s.wait_for("Overwrite")
                s.keys("-l", "o")
                # A download goes on in its window, which takes keys of its own: Q is sent again
                # until the program has ended (once it is killed, Q reaches nobody).
                exit_file = os.path.join(s.dir, "exit")
                end = time.monotonic() + 30
                while not os.path.exists(exit_file) and time.monotonic() < end:
                    s.keys("-l", "Q")
                    time.sleep(0.5)
                code = int(s.exit_code(timeout=5))
            finally:
                s.close()
            return -(code - 128) if code > 128 else code

        return self.check_every_kill_point(run, target, os.path.join(self.cfg, "." + os.path.basename(target) + ".norvo0"), old)

    def test_saved_formatted_document(self):
        target = os.path.join(self.cfg, "saved.txt")
        new = self.interactive_save([("Escape",), ("-l", "f"), ("-l", "d")], target, b"old text\n" * 500)
        # The saved document is what -dump writes at the window's width.
        page = "file://" + os.path.join(self.home, "page.html")
        dump = subprocess.run([NORVO, "-dump", "-width", "80", page], capture_output=True, timeout=30,
                              env={"HOME": self.home, "LANG": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        self.assertEqual(new, dump.stdout)

    def test_download(self):
        target = os.path.join(self.cfg, "data.bin")
        new = self.interactive_save([("Down",), ("-l", "d")], target, b"old data" * 1000)
        self.assertEqual(new, bytes(range(256)) * 64)


if __name__ == "__main__":
    unittest.main()
