#!/usr/bin/env python3
"""Whole-process benchmarks of -source (not run by ./test.sh):

1. a 200 MB file from nginx on 127.0.0.1, fetched by `norvo -source` and by `curl -s -o /dev/null` in
   the same run, the commands alternated: median wall time, peak resident memory and the ratio of the
   times (targets: at most 1.1 times curl's time, at most 16 MiB);
2. the same file into a slow reader, `norvo -source URL | (sleep 5; cat >/dev/null)`, beside curl
   writing into the same kind of reader: the peak must stay bounded (at most 16 MiB) instead of
   holding the object while the reader sleeps;
3. a chunked body of 16-byte chunks from a Python server, at 12.5 MB and at 50 MB: the time must grow
   with the size, not with its square.

Run: python3 bench/source_bench.py [path to the norvo binary, default build/norvo]"""
import os
import shlex
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from test_http_nginx import NGINX, free_port, stop, wait_for_port  # noqa: E402

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "norvo"))


RUNS = 5
TIME = "/usr/bin/time"
MIB = 1024 * 1024


def timed(argv, home, reader=None):
    """Wall time and peak resident bytes of one run of argv. The peak is measured by /usr/bin/time
    around the command: a child forked from this interpreter would count the interpreter's own pages
    in its peak (it survives the exec). With a reader (a shell command), the output goes into it
    through a pipe; otherwise to /dev/null."""
    env = dict(os.environ, HOME=home, LANG="C")
    with tempfile.NamedTemporaryFile("r", dir=home, suffix=".rss") as rss:
        measured = [TIME, "-f", "%M", "-o", rss.name] + argv
        start = time.monotonic()
        if reader:
            command = " ".join(shlex.quote(a) for a in measured) + " | " + reader
            status = subprocess.run(["sh", "-c", command], env=env, stdin=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, cwd=home).returncode
        else:
            status = subprocess.run(measured, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, cwd=home).returncode
        elapsed = time.monotonic() - start
        if status != 0:
            raise SystemExit(f"{argv[0]} failed")
        return elapsed, int(rss.read().split()[-1]) * 1024


def compare(url, home, title, reader=None, runs=RUNS):
    """Runs norvo and curl alternately; prints medians of the time and the largest peak of each."""
    commands = {"norvo": [BINARY, "-source", url], "curl": ["curl", "-s", "-o", "-" if reader else "/dev/null", url]}
    results = {name: [] for name in commands}
    for _ in range(runs):
        for name, argv in commands.items():
            results[name].append(timed(argv, home, reader))
    medians = {}
    for name, runs_of in results.items():
        medians[name] = statistics.median(t for t, _ in runs_of)
        peak = max(p for _, p in runs_of)
        print(f"{title}, {name:5}: median {medians[name]:.3f} s, peak {peak / MIB:.1f} MiB "
              f"(times {' '.join(f'{t:.3f}' for t, _ in runs_of)})")
    print(f"{title}: norvo / curl time ratio {medians['norvo'] / medians['curl']:.2f}")


def nginx_comparison(home):
    size = 200 * 1000 * 1000
    directory = tempfile.mkdtemp()
    os.chmod(directory, 0o755)
    os.makedirs(os.path.join(directory, "www"))
    os.makedirs(os.path.join(directory, "tmp"))
    with open(os.path.join(directory, "www", "big.bin"), "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(size // len(block)):
            f.write(block)
        f.write(block[: size % len(block)])
    port = free_port()
    user = "user root;\n" if os.geteuid() == 0 else ""
    config = os.path.join(directory, "nginx.conf")
    with open(config, "w") as f:
        f.write(f"""{user}worker_processes 1; daemon off; pid {directory}/nginx.pid; error_log {directory}/error.log;
events {{ worker_connections 16; }}
http {{ access_log off; client_body_temp_path {directory}/tmp; proxy_temp_path {directory}/tmp;
  fastcgi_temp_path {directory}/tmp; uwsgi_temp_path {directory}/tmp; scgi_temp_path {directory}/tmp;
  server {{ listen 127.0.0.1:{port}; root {directory}/www; }} }}
""")
    nginx = subprocess.Popen([NGINX, "-c", config, "-p", directory], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        if not wait_for_port(port, nginx):
            raise SystemExit("nginx did not start")
        url = f"http://127.0.0.1:{port}/big.bin"
        compare(url, home, "200 MB from nginx")
        compare(url, home, "200 MB into (sleep 5; cat >/dev/null)", reader="(sleep 5; cat >/dev/null)", runs=1)
    finally:
        stop(nginx)
        shutil.rmtree(directory, ignore_errors=True)


def serve_chunked(size):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    body = b"10\r\n0123456789abcdef\r\n" * (size // 16)

    def serve():
        conn, _ = listener.accept()
        data = b""
        while b"\r\n\r\n" not in data:
            data += conn.recv(4096)
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
        conn.sendall(body)
        conn.sendall(b"0\r\n\r\n")
        conn.close()
        listener.close()

    threading.Thread(target=serve, daemon=True).start()
    return listener.getsockname()[1]


def chunked_scaling(home):
    results = []
    for size in (12_500_000, 50_000_000):
        port = serve_chunked(size)
        elapsed, peak = timed([BINARY, "-source", f"http://127.0.0.1:{port}/"], home)
        results.append(elapsed)
        print(f"chunked, 16-byte chunks, {size / 1e6:.1f} MB: {elapsed:.3f} s, peak {peak / MIB:.1f} MiB")
    print(f"time ratio 50 MB / 12.5 MB: {results[1] / results[0]:.2f} (4 is linear)")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as home:
        if os.path.exists(NGINX) and shutil.which("curl") and os.path.exists(TIME):
            nginx_comparison(home)
        else:
            print("nginx, curl or /usr/bin/time missing: the comparison is skipped")
        chunked_scaling(home)
