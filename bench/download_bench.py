#!/usr/bin/env python3
"""Whole-process benchmark of a download (not run by ./test.sh): a 200 MB file from nginx on
127.0.0.1, saved by norvo on a terminal (tmux: "Unknown type", Save, the file name) and by
`curl -s -o FILE` in the same run, alternated. norvo's time runs from the start of the process (its
answers typed by the script, polling every 10-50 ms) until the file is complete and the download
window has gone; its peak memory is the process's VmHWM read at
the end. Both files are compared with the original.

Run: python3 bench/download_bench.py [path to the norvo binary, default build/norvo]"""
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from test_http_nginx import NGINX, free_port, stop, wait_for_port  # noqa: E402
from tmux_session import TmuxSession  # noqa: E402

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "norvo"))
RUNS = 3
SIZE = 200 * 1000 * 1000
MIB = 1024 * 1024
TIME = "/usr/bin/time"


def peak_of(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def norvo_run(url, out_dir, original):
    target = os.path.join(out_dir, "norvo.bin")
    if os.path.exists(target):
        os.unlink(target)
    launched = time.monotonic()
    s = TmuxSession([BINARY, url])
    try:
        s.wait_for("Unknown type", 20)
        s.keys("Enter")
        s.wait_for("Save to file", 20)
        s.keys("C-u")
        s.text(target)
        start = time.monotonic()
        s.keys("Enter")
        end = time.monotonic() + 300
        while time.monotonic() < end:
            if os.path.exists(target) and os.path.getsize(target) == SIZE and "Received" not in s.screen():
                break
            time.sleep(0.01)
        elapsed = time.monotonic() - launched
        print(f"  norvo: {elapsed:.3f} s from the start, {time.monotonic() - start:.3f} s after the file name")
        pid = int(s.read("pid"))
        peak = peak_of(pid)
        s.keys("q")
    finally:
        s.close()
    if not filecmp.cmp(target, original, shallow=False):
        raise SystemExit("norvo's file differs")
    return elapsed, peak


def curl_run(url, out_dir, original):
    target = os.path.join(out_dir, "curl.bin")
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
        start = time.monotonic()
        subprocess.run([TIME, "-f", "%M", "-o", rss.name, "curl", "-s", "-o", target, url], check=True,
                       stdin=subprocess.DEVNULL)
        elapsed = time.monotonic() - start
        peak = int(rss.read().split()[-1]) * 1024
    if not filecmp.cmp(target, original, shallow=False):
        raise SystemExit("curl's file differs")
    return elapsed, peak


def main():
    directory = tempfile.mkdtemp()
    os.chmod(directory, 0o755)
    os.makedirs(os.path.join(directory, "www"))
    os.makedirs(os.path.join(directory, "tmp"))
    original = os.path.join(directory, "www", "big.bin")
    with open(original, "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(SIZE // len(block)):
            f.write(block)
        f.write(block[: SIZE % len(block)])
    out_dir = tempfile.mkdtemp()
    port = free_port()
    user = "user root;\n" if os.geteuid() == 0 else ""
    config = os.path.join(directory, "nginx.conf")
    with open(config, "w") as f:
        f.write(f"""{user}worker_processes 1; daemon off; pid {directory}/nginx.pid; error_log {directory}/error.log;
events {{ worker_connections 16; }}
http {{ types {{ application/octet-stream bin; }} access_log off; client_body_temp_path {directory}/tmp;
  proxy_temp_path {directory}/tmp; fastcgi_temp_path {directory}/tmp; uwsgi_temp_path {directory}/tmp;
  scgi_temp_path {directory}/tmp; server {{ listen 127.0.0.1:{port}; root {directory}/www; }} }}
""")
    nginx = subprocess.Popen([NGINX, "-c", config, "-p", directory], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        if not wait_for_port(port, nginx):
            raise SystemExit("nginx did not start")
        url = f"http://127.0.0.1:{port}/big.bin"
        results = {"norvo": [], "curl": []}
        for _ in range(RUNS):
            results["norvo"].append(norvo_run(url, out_dir, original))
            results["curl"].append(curl_run(url, out_dir, original))
        medians = {}
        for name, runs in results.items():
            medians[name] = statistics.median(t for t, _ in runs)
            peak = max(p for _, p in runs)
            print(f"200 MB download, {name:5}: median {medians[name]:.3f} s, peak {peak / MIB:.1f} MiB "
                  f"(times {' '.join(f'{t:.3f}' for t, _ in runs)})")
        print(f"200 MB download: norvo / curl time ratio {medians['norvo'] / medians['curl']:.2f}")
    finally:
        stop(nginx)
        shutil.rmtree(directory, ignore_errors=True)
        shutil.rmtree(out_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
