#!/usr/bin/env python3
"""Whole-process benchmarks of -source (not run by ./test.sh):

1. a 200 MB file from nginx on 127.0.0.1, fetched by `norvo -source` and by `curl -o /dev/null` in the
   same run: wall time, peak resident memory and the ratio of the times;
2. a chunked body of 16-byte chunks from a Python server, at 12.5 MB and at 50 MB: the time must grow
   with the size, not with its square.

Run: python3 bench/source_bench.py [path to the norvo binary, default build/norvo]"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from test_http_nginx import NGINX, free_port, stop, wait_for_port  # noqa: E402

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "norvo"))


def timed(argv, home):
    env = dict(os.environ, HOME=home, LANG="C")
    start = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, cwd=home)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv[0]} failed")
    return elapsed, usage.ru_maxrss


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
        runs = {"norvo": [], "curl": []}
        for _ in range(3):
            runs["norvo"].append(timed([BINARY, "-source", url], home))
            runs["curl"].append(timed(["curl", "-s", "-o", "/dev/null", url], home))
        best = {k: min(v) for k, v in runs.items()}
        for name, (elapsed, peak) in best.items():
            print(f"{name:6} 200 MB from nginx: {elapsed:.3f} s, {size / elapsed / 1e6:.0f} MB/s, "
                  f"peak {peak / 1024:.1f} MB")
        print(f"norvo / curl time ratio: {best['norvo'][0] / best['curl'][0]:.2f}")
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
        print(f"chunked, 16-byte chunks, {size / 1e6:.1f} MB: {elapsed:.3f} s, peak {peak / 1024:.1f} MB")
    print(f"time ratio 50 MB / 12.5 MB: {results[1] / results[0]:.2f} (4 is linear)")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as home:
        if os.path.exists(NGINX) and shutil.which("curl"):
            nginx_comparison(home)
        else:
            print("nginx or curl missing: the comparison is skipped")
        chunked_scaling(home)
