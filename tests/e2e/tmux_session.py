"""A program on a real terminal for program tests: its own tmux server (a fresh socket name each
time), one window of 80x25, HOME a fresh directory and LANG=C (without the LC_CTYPE that tmux puts
into its panes, so that LANG decides). The shell around the program records in the session's
directory the tty settings before and after (before, after; stty -a in before_a, after_a), the
program's pid, its standard error and, when it ends, its exit code."""
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import uuid


class TmuxSession:
    def __init__(self, command, environment="", prefix="norvo-tmux-", columns=80, rows=25, first_run=False,
                 config_files=None):
        """command: the program and its arguments, a list or a shell-style text; environment: extra
        NAME=value words for env. The configuration directory exists already (no welcome box) unless
        first_run is set; config_files {name: text} are written into it before the program starts."""
        if isinstance(command, str):
            command = shlex.split(command)
        self.dir = tempfile.mkdtemp(prefix=prefix)
        # id() values come back once an object is gone, and a killed server may still hold its
        # socket: every session gets a name of its own.
        self.socket = "norvo-%d-%s" % (os.getpid(), uuid.uuid4().hex[:12])
        self.rows = rows
        home = os.path.join(self.dir, "home")
        os.mkdir(home)
        self.config = os.path.join(home, "norvo.cfg")
        if not first_run:
            os.mkdir(self.config, 0o700)
            for name, text in (config_files or {}).items():
                with open(os.path.join(self.config, name), "w") as f:
                    f.write(text)
        d = self.dir
        program = " ".join(shlex.quote(word) for word in command)
        script = (
            f"stty -g > {d}/before; stty -a > {d}/before_a; "
            f"env -u LC_ALL -u LC_CTYPE HOME={home} LANG=C {environment} sh -c 'echo $$ > {d}/pid; exec \"$@\"' sh {program} "
            f"2> {d}/stderr; "
            f"echo $? > {d}/exit.tmp; stty -g > {d}/after; stty -a > {d}/after_a; "
            f"mv {d}/exit.tmp {d}/exit; sleep 60"
        )
        self.tmux("new-session", "-d", "-s", "c", "-x", str(columns), "-y", str(rows), script)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], check=True,
                              capture_output=True, text=True).stdout

    def screen(self, attributes=False):
        return self.tmux("capture-pane", "-p", *(["-e"] if attributes else []), "-t", "c")

    def lines(self):
        """The screen as a list of rows, padded with empty rows below."""
        shown = self.screen().split("\n")
        return (shown + [""] * (self.rows + 5))[:self.rows + 5]

    def cursor(self):
        """Where the terminal's cursor is: (column, row), 0-based."""
        x, y = self.tmux("display-message", "-p", "-t", "c", "#{cursor_x},#{cursor_y}").strip().split(",")
        return int(x), int(y)

    def wait_cursor(self, want, timeout=10.0):
        try:
            self.wait_until(lambda: self.cursor() == want, "cursor at %r" % (want,), timeout)
        except AssertionError as e:
            raise AssertionError("%s; the cursor is at %r" % (e, self.cursor())) from None

    def alternate_screen(self):
        return self.tmux("display-message", "-p", "-t", "c", "#{alternate_on}").strip() == "1"

    def wait_until(self, test, what, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if test():
                return
            time.sleep(0.05)
        raise AssertionError("%s never happened; screen:\n%s" % (what, self.screen()))

    def wait_for(self, text, timeout=10.0):
        """Waits until the text is on the screen; the screen then."""
        self.wait_until(lambda: text in self.screen(), repr(text), timeout)
        return self.screen()

    def wait_lines(self, condition, what, timeout=10.0):
        """Waits until condition(rows) holds; the rows then."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            rows = self.lines()
            if condition(rows):
                return rows
            time.sleep(0.05)
        raise AssertionError("%s never happened; screen:\n%s" % (what, self.screen()))

    def wait_gone(self, text, timeout=10.0):
        return self.wait_lines(lambda rows: not any(text in row for row in rows), "%r gone" % text, timeout)

    def read(self, name, timeout=10.0):
        """A file the shell wrote, once it is there, without its surrounding blanks."""
        path = os.path.join(self.dir, name)
        self.wait_until(lambda: os.path.exists(path), name + " written", timeout)
        with open(path) as f:
            return f.read().strip()

    def exit_code(self, timeout=10.0):
        return self.read("exit", timeout)

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "c", *keys)

    def text(self, text):
        self.tmux("send-keys", "-t", "c", "-l", text)

    def raw(self, data):
        self.tmux("send-keys", "-t", "c", "-H", *["%02x" % b for b in data])

    def mouse_until(self, data, test, what, attempts=20):
        """Sends the mouse bytes until test() holds: the program takes no mouse events for a moment
        after the mouse is attached, so the first event may be lost. The caller's next wait judges
        whether one took."""
        for attempt in range(attempts):
            self.raw(data)
            try:
                self.wait_until(test, what, timeout=0.5)
                return
            except AssertionError:
                pass

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)
