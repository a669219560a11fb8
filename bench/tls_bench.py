#!/usr/bin/env python3
"""Whole-process benchmark of https (not run by ./test.sh): a 200 MB file from nginx with TLS on
127.0.0.1, fetched by `norvo -source` and by `curl -o /dev/null` in the same run, both trusting the
benchmark's own certificate authority: wall time, peak resident memory and the ratio of the times
(best of three each).

Run: python3 bench/tls_bench.py [path to the norvo binary, default build/norvo]"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from test_http_nginx import NGINX, free_port, stop, wait_for_port  # noqa: E402
from tls_fixture import make_pki  # noqa: E402

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "norvo"))
SIZE = 200 * 1000 * 1000
TIME = "/usr/bin/time"


def timed(argv, home, env_extra):
    """Wall time and peak resident kilobytes of one run. The peak is measured by /usr/bin/time around
    the command: a child forked from this interpreter would count the interpreter's pages (they
    survive the exec)."""
    env = dict(os.environ, HOME=home, LANG="C", **env_extra)
    with tempfile.NamedTemporaryFile("r", dir=home, suffix=".rss") as rss:
        start = time.monotonic()
        status = subprocess.run([TIME, "-f", "%M", "-o", rss.name, *argv], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=home).returncode
        elapsed = time.monotonic() - start
        if status != 0:
            raise SystemExit(f"{argv[0]} failed")
        return elapsed, int(rss.read().split()[-1])


def main():
    if not os.path.exists(NGINX) or not shutil.which("curl") or not os.path.exists(TIME):
        print("nginx, curl or /usr/bin/time missing: the benchmark is skipped")
        return
    directory = tempfile.mkdtemp()
    os.chmod(directory, 0o755)
    make_pki(directory)
    for name in ("www", "tmp"):
        os.makedirs(os.path.join(directory, name))
    with open(os.path.join(directory, "www", "big.bin"), "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(SIZE // len(block)):
            f.write(block)
        f.write(block[: SIZE % len(block)])
    for root, dirs, files in os.walk(directory):
        for name in dirs + files:
            os.chmod(os.path.join(root, name), 0o755)
    port = free_port()
    user = "user root;\n" if os.geteuid() == 0 else ""
    config = os.path.join(directory, "nginx.conf")
    with open(config, "w") as f:
        f.write(f"""{user}worker_processes 1; daemon off; pid {directory}/nginx.pid; error_log {directory}/error.log;
events {{ worker_connections 16; }}
http {{ access_log off; client_body_temp_path {directory}/tmp; proxy_temp_path {directory}/tmp;
  fastcgi_temp_path {directory}/tmp; uwsgi_temp_path {directory}/tmp; scgi_temp_path {directory}/tmp;
  server {{ listen 127.0.0.1:{port} ssl; root {directory}/www;
    ssl_certificate {directory}/valid.crt; ssl_certificate_key {directory}/valid.key; }} }}
""")
    nginx = subprocess.Popen([NGINX, "-c", config, "-p", directory], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    ca = os.path.join(directory, "ca.crt")
    try:
        if not wait_for_port(port, nginx):
            raise SystemExit("nginx did not start")
        url = f"https://127.0.0.1:{port}/big.bin"
        with tempfile.TemporaryDirectory() as home:
            runs = {"norvo": [], "curl": []}
            for _ in range(3):
                runs["norvo"].append(timed([BINARY, "-ssl.builtin-certificates", "0", "-source", url], home,
                                           {"SSL_CERT_FILE": ca}))
                runs["curl"].append(timed(["curl", "-s", "--cacert", ca, "-o", "/dev/null", url], home, {}))
        best = {k: min(v) for k, v in runs.items()}
        for name, (elapsed, peak) in best.items():
            print(f"{name:6} 200 MB over https from nginx: {elapsed:.3f} s, {SIZE / elapsed / 1e6:.0f} MB/s, "
                  f"peak {peak / 1024:.1f} MB")
        print(f"norvo / curl time ratio: {best['norvo'][0] / best['curl'][0]:.2f}")
    finally:
        stop(nginx)
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
