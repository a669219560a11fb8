#!/usr/bin/env python3
"""-source against nginx started here on 127.0.0.1 with its configuration in a temporary directory:
a 200 MB file arrives byte-identical while the program's peak memory stays well below the file size;
a redirect is followed on the same kept-alive connection; a redirect loop ends with "Cyclic
redirect" after exactly 16 requests; auth_basic accepts the user and password of the URL; and the
same bytes arrive through tinyproxy as HTTP proxy and through SOCKS 4a (ssh -D to a local sshd).
https through both is in test_tls.py.
Skipped when nginx is missing; each proxy case when its package is."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from http_fixture import run_norvo
from nginx_server import (NGINX, OPENSSH, TINYPROXY, file_digest, free_port, make_readable, nginx_config,
                          ssh_socks, start_nginx, stop, wait_for_port)

BIG_SIZE = 200 * 1000 * 1000


@unittest.skipUnless(os.path.exists(NGINX), "nginx is not installed")
class AgainstNginx(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        os.chmod(cls.dir, 0o755)
        www = os.path.join(cls.dir, "www")
        os.makedirs(os.path.join(www, "private"))
        os.makedirs(os.path.join(cls.dir, "tmp"))
        block = os.urandom(1 << 20)
        cls.big = os.path.join(www, "big.bin")
        with open(cls.big, "wb") as f:
            written = 0
            while written < BIG_SIZE:
                piece = (written.to_bytes(8, "little") + block)[: BIG_SIZE - written]
                f.write(piece)
                written += len(piece)
        with open(os.path.join(www, "b"), "wb") as f:
            f.write(b"this is b\n")
        with open(os.path.join(www, "private", "index.html"), "wb") as f:
            f.write(b"behind the door\n")
        with open(os.path.join(cls.dir, "htpasswd"), "w") as f:
            f.write("user:{PLAIN}pass\n")
        make_readable(cls.dir)
        cls.port = free_port()
        cls.log = os.path.join(cls.dir, "access.log")
        config = nginx_config(cls.dir, f"""  log_format counted '$connection $connection_requests $status $request_uri';
  access_log {cls.log} counted;
""", f"""
  server {{
    listen 127.0.0.1:{cls.port};
    root {www};
    location = /a {{ return 302 /b; }}
    location = /loop {{ return 302 /loop; }}
    location /private/ {{ auth_basic "door"; auth_basic_user_file {cls.dir}/htpasswd; }}
  }}""")
        cls.nginx = start_nginx(cls.dir, config, [cls.port])

    @classmethod
    def tearDownClass(cls):
        stop(cls.nginx)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def url(self, path, credentials=""):
        return f"http://{credentials}127.0.0.1:{self.port}{path}"

    def log_lines(self):
        time.sleep(0.2)  # nginx writes the line after the answer
        with open(self.log) as f:
            return [line.split() for line in f]

    def source_to_file(self, url, extra=()):
        """Runs -source into a file; answers the exit code, the stderr bytes, the output path and the
        peak resident memory of the program in kilobytes."""
        out = os.path.join(self.dir, "out.bin")
        with tempfile.TemporaryDirectory() as home, open(out, "wb") as stdout:
            env = dict(os.environ, HOME=home, LANG="C")
            process = subprocess.Popen([os.environ["NORVO_BIN"], *extra, "-source", url], env=env,
                                       stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE, cwd=home)
            stderr = process.stderr.read()
            process.stderr.close()
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
        return process.returncode, stderr, out, usage.ru_maxrss

    def test_large_file_is_identical_with_bounded_memory(self):
        code, stderr, out, peak_kb = self.source_to_file(self.url("/big.bin"))
        self.assertEqual((code, stderr), (0, b""))
        self.assertEqual(os.path.getsize(out), BIG_SIZE)
        self.assertEqual(file_digest(out), file_digest(self.big))
        os.unlink(out)
        # Written bytes leave the memory cache, so what is held is what arrives between two calls of
        # the writer, 100 ms apart, whatever the size of the file: at nginx's unlimited loopback rate
        # 60 to 120 MB here. The rate-controlled case of test_http_fixture.py bounds it tightly.
        self.assertLess(peak_kb * 1024, BIG_SIZE * 3 // 4, f"peak {peak_kb} kB")

    def test_redirect_on_one_kept_alive_connection(self):
        open(self.log, "w").close()
        result = run_norvo(["-source", self.url("/a")])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"this is b\n", b""))
        lines = self.log_lines()
        self.assertEqual([line[2:] for line in lines], [["302", "/a"], ["200", "/b"]])
        self.assertEqual(lines[0][0], lines[1][0], "one connection")
        self.assertEqual([line[1] for line in lines], ["1", "2"])

    def test_redirect_loop_is_cyclic_after_sixteen_requests(self):
        open(self.log, "w").close()
        result = run_norvo(["-source", self.url("/loop")])
        self.assertEqual(result.stderr, b"Cyclic redirect\n")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(len(self.log_lines()), 16)

    def test_basic_authentication_from_the_url(self):
        result = run_norvo(["-source", self.url("/private/", "user:pass@")])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"behind the door\n", b""))
        # A wrong password leaves the 401 page as the result: no terminal can ask for another.
        result = run_norvo(["-source", self.url("/private/", "user:wrong@")])
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"401 Authorization Required", result.stdout)

    @unittest.skipUnless(OPENSSH, "OpenSSH is not installed")
    def test_through_ssh_socks(self):
        with ssh_socks(self) as socks_port:
            socks = ["-socks-proxy", f"127.0.0.1:{socks_port}"]
            result = run_norvo(socks + ["-source", self.url("/a")])
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"this is b\n", b""))
            code, stderr, out, _ = self.source_to_file(self.url("/big.bin"), socks)
            self.assertEqual((code, stderr), (0, b""))
            self.assertEqual(file_digest(out), file_digest(self.big))
            os.unlink(out)

    def start_tinyproxy(self, extra=""):
        """Starts tinyproxy on a free port; answers the process, the port and its directory."""
        port = free_port()
        directory = tempfile.mkdtemp()
        os.chmod(directory, 0o777)
        config = os.path.join(directory, "tinyproxy.conf")
        with open(config, "w") as f:
            f.write(f"Port {port}\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nMaxClients 10\n"
                    f"LogFile \"{directory}/tinyproxy.log\"\nPidFile \"{directory}/tinyproxy.pid\"\n"
                    "DisableViaHeader Yes\n" + ("User root\nGroup root\n" if os.geteuid() == 0 else "") + extra)
        proxy = subprocess.Popen([TINYPROXY, "-d", "-c", config], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        return proxy, port, directory

    @unittest.skipUnless(os.path.exists(TINYPROXY), "tinyproxy is not installed")
    def test_proxy_credentials_from_the_setting(self):
        proxy, port, directory = self.start_tinyproxy("BasicAuth pu pp\n")
        try:
            if not wait_for_port(port, proxy):
                self.skipTest("tinyproxy did not start")
            result = run_norvo(["-http-proxy", f"pu:pp@127.0.0.1:{port}", "-source", self.url("/b")])
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"this is b\n", b""))
            # Without them the 407 page is the result: no terminal can ask for them.
            result = run_norvo(["-http-proxy", f"127.0.0.1:{port}", "-source", self.url("/b")])
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            self.assertIn(b"407 Proxy Authentication Required", result.stdout)
        finally:
            stop(proxy)
            shutil.rmtree(directory, ignore_errors=True)

    @unittest.skipUnless(os.path.exists(TINYPROXY), "tinyproxy is not installed")
    def test_through_tinyproxy(self):
        proxy, port, directory = self.start_tinyproxy()
        try:
            if not wait_for_port(port, proxy):
                self.skipTest("tinyproxy did not start")
            open(self.log, "w").close()
            result = run_norvo(["-http-proxy", f"127.0.0.1:{port}", "-source", self.url("/a")])
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"this is b\n", b""))
            self.assertEqual([line[2:] for line in self.log_lines()], [["302", "/a"], ["200", "/b"]])
            code, stderr, out, _ = self.source_to_file(self.url("/big.bin"), ["-http-proxy", f"127.0.0.1:{port}"])
            self.assertEqual((code, stderr), (0, b""))
            self.assertEqual(file_digest(out), file_digest(self.big))
            os.unlink(out)
        finally:
            stop(proxy)
            shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
