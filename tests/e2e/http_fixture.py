"""A scripted HTTP server for the program tests: every accepted connection plays the next entry of
a script, a list of exchanges. An exchange reads one request (head and Content-Length body), records
it, then sends its reply pieces in order (a number instead of bytes sleeps that many seconds; a
function is called with the request and its answer is sent). After
the last exchange the connection is closed, or kept open without a word when the script says stall.
Connections beyond the script replay its last entry."""
import os
import re
import subprocess
import tempfile
import time

from loopback_server import LoopbackServer


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return data or None
        data += piece
    head, _, rest = data.partition(b"\r\n\r\n")
    m = re.search(rb"\r\nContent-Length: *(\d+)", head, re.I)
    want = int(m.group(1)) if m else 0
    while len(rest) < want:
        piece = conn.recv(65536)
        if not piece:
            break
        rest += piece
    return head + b"\r\n\r\n" + rest


class ScriptedServer(LoopbackServer):
    def __init__(self, script, stall=False):
        self.script = script
        self.stall = stall
        self.requests = []  # (connection number, request bytes)
        LoopbackServer.__init__(self)

    def serve(self, conn, number):
        exchanges = self.script[min(number, len(self.script) - 1)]
        try:
            for exchange in exchanges:
                request = read_request(conn)
                if request is None:
                    return
                with self.lock:
                    self.requests.append((number, request))
                for piece in exchange:
                    if isinstance(piece, (int, float)):
                        time.sleep(piece)
                    elif callable(piece):
                        conn.sendall(piece(request))
                    else:
                        conn.sendall(piece)
            if self.stall:
                while conn.recv(65536):
                    pass
        except OSError:
            pass
        finally:
            conn.close()



def user_agent():
    u = os.uname()
    return b"Norvo \\(2\\.22; " + re.escape(f"{u.sysname} {u.release} {u.machine}".encode()) + \
        rb"; (GCC|Clang) [0-9.]+; dump\)"


ACCEPT_CHARSET = (b"us-ascii,ISO-8859-1,ISO-8859-2,ISO-8859-3,ISO-8859-4,ISO-8859-5,ISO-8859-6,"
                  b"ISO-8859-7,ISO-8859-8,ISO-8859-9,ISO-8859-10,ISO-8859-13,ISO-8859-14,ISO-8859-15,"
                  b"ISO-8859-16,windows-1250,windows-1251,windows-1252,windows-1256,windows-1257,cp437,"
                  b"cp737,cp850,cp852,cp866,x-cp866-u,x-mac,x-mac-ce,x-kam-cs,koi8-r,koi8-u,koi8-ru,"
                  b"TCVN-5712,VISCII,utf-8")


def get_request(path, host, extra=(), version=b"HTTP/1.1", connection=True, method=b"GET", charset=True):
    """The request the program sends for -source of a path, as a regular expression."""
    lines = [re.escape(method + b" " + path + b" " + version), re.escape(b"Host: " + host),
             b"User-Agent: " + user_agent(), re.escape(b"Accept: */*"),
             re.escape(b"Accept-Language: en,*;q=0.1")]
    if charset:
        lines.append(re.escape(b"Accept-Charset: " + ACCEPT_CHARSET))
    if connection:
        lines.append(re.escape(b"Connection: keep-alive"))
    lines += [re.escape(e) for e in extra]
    return b"\r\n".join(lines) + b"\r\n\r\n"


def run_norvo(args, timeout=60, cwd=None):
    binary = os.environ["NORVO_BIN"]
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, LANG="C")
        for k in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
            env.pop(k, None)
        return subprocess.run([binary] + list(args), env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout, cwd=cwd or home)
