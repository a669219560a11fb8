#!/usr/bin/env python3
"""https with the test's own certificate authority: nginx with TLS on 127.0.0.1 (one server per
certificate), openssl s_server for what nginx will not offer (TLS 1.0 only; a client-certificate
demand) and a Python server that closes without close-notify. Cases: -source byte-identical when
SSL_CERT_FILE names the authority; the built-in roots reject it; ssl.certificates 0, 1 and 2 against
expired, self-signed and misnamed certificates; an IP-literal URL sends no server name and is checked
against the certificate's IP entry; a second connection resumes the session, and a failed resumed
handshake is retried without it before any downgrade; the downgrade, which leaves the certificate
check at the normal security level; the client certificate with its pass phrase, and client files
that are not regular files; and https through tinyproxy's CONNECT and through ssh -D."""
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from nginx_server import (NGINX, OPENSSH, TINYPROXY, file_digest, free_port, make_readable, nginx_config,
                          ssh_socks, start_nginx, stop, wait_for_port)
from tls_fixture import CLIENT_PASS_PHRASE, OPENSSL, make_pki

def run_norvo(args, env=None, timeout=60):
    """Runs the program with a fresh HOME; env adds to an environment without proxy or certificate
    variables of the caller."""
    with tempfile.TemporaryDirectory() as home:
        full = dict(os.environ, HOME=home, LANG="C")
        for k in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR"):
            full.pop(k, None)
        full.update(env or {})
        return subprocess.run([os.environ["NORVO_BIN"], *args], env=full, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout, cwd=home)


SERVERS = ("valid", "expired", "othername", "nameonly", "selfsigned", "valid_close")


@unittest.skipUnless(os.path.exists(NGINX) and os.path.exists(OPENSSL), "nginx or openssl is not installed")
class TlsAgainstNginx(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        os.chmod(cls.dir, 0o755)
        make_pki(cls.dir)
        www = os.path.join(cls.dir, "www")
        os.makedirs(www)
        os.makedirs(os.path.join(cls.dir, "tmp"))
        cls.file = os.path.join(www, "file.bin")
        with open(cls.file, "wb") as f:
            f.write(os.urandom(5 * 1000 * 1000 + 17))
        with open(os.path.join(www, "b"), "wb") as f:
            f.write(b"this is b\n")
        make_readable(cls.dir)
        cls.ports = {name: free_port() for name in SERVERS}
        cls.log = os.path.join(cls.dir, "access.log")
        servers = ""
        for name, port in cls.ports.items():
            cert = name.replace("_close", "")
            # valid_close closes every connection, so that a second request needs a new handshake.
            extra = "keepalive_timeout 0;" if name == "valid_close" else ""
            servers += f"""
  server {{
    listen 127.0.0.1:{port} ssl; root {www}; {extra}
    ssl_certificate {cls.dir}/{cert}.crt; ssl_certificate_key {cls.dir}/{cert}.key;
    location = /a {{ return 302 /b; }}
  }}"""
        config = nginx_config(cls.dir, f"""  log_format tls '$server_port $ssl_session_reused [$ssl_server_name] $ssl_protocol $status $request_uri';
  access_log {cls.log} tls;
  ssl_session_cache shared:tls:1m;
""", servers)
        cls.nginx = start_nginx(cls.dir, config, cls.ports.values())

    @classmethod
    def tearDownClass(cls):
        stop(cls.nginx)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def url(self, server, path, host="127.0.0.1"):
        return f"https://{host}:{self.ports[server]}{path}"

    def trusted(self, *args):
        """Arguments and environment that trust the test's authority through the library's paths."""
        return ["-ssl.builtin-certificates", "0", *args]

    def fetch(self, url, *args, trust=True):
        env = {"SSL_CERT_FILE": os.path.join(self.dir, "ca.crt")} if trust else {}
        return run_norvo([*(self.trusted() if trust else []), *args, "-source", url], env=env)

    def log_lines(self, port=None):
        time.sleep(0.2)  # nginx writes the line after the answer
        with open(self.log) as f:
            lines = [line.split() for line in f]
        return [line for line in lines if port is None or line[0] == str(port)]

    def assert_fetched(self, result, body):
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, body)

    def test_source_is_byte_identical(self):
        out = os.path.join(self.dir, "out.bin")
        with tempfile.TemporaryDirectory() as home, open(out, "wb") as stdout:
            env = dict(os.environ, HOME=home, LANG="C", SSL_CERT_FILE=os.path.join(self.dir, "ca.crt"))
            code = subprocess.run([os.environ["NORVO_BIN"], *self.trusted(), "-source",
                                   self.url("valid", "/file.bin")], env=env, stdin=subprocess.DEVNULL,
                                  stdout=stdout, stderr=subprocess.PIPE, cwd=home, timeout=60)
        self.assertEqual((code.returncode, code.stderr), (0, b""))
        self.assertEqual(file_digest(out), file_digest(self.file))
        os.unlink(out)

    def test_slow_reader_over_tls(self):
        # A pipe that nobody reads for two seconds: reading pauses and resumes on the TLS link, whose
        # library may hold bytes the socket no longer announces; every byte still arrives.
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, LANG="C", SSL_CERT_FILE=os.path.join(self.dir, "ca.crt"))
            process = subprocess.Popen([os.environ["NORVO_BIN"], *self.trusted(), "-source",
                                        self.url("valid", "/file.bin")], env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=home)
            time.sleep(2)
            received = b""
            while piece := process.stdout.read(1 << 20):
                received += piece
            process.stdout.close()
            code = process.wait(60)
        self.assertEqual(code, 0)
        with open(self.file, "rb") as f:
            self.assertEqual(received, f.read())

    def test_builtin_roots_reject_the_test_authority(self):
        result = self.fetch(self.url("valid", "/b"), trust=False)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (1, b"", b"Invalid certificate\n"))

    def test_certificate_setting_against_bad_certificates(self):
        invalid = (1, b"", b"Invalid certificate\n")
        fetched = (0, b"this is b\n", b"")
        cases = [
            ("expired", "1", invalid), ("selfsigned", "1", invalid), ("othername", "1", invalid),
            ("expired", "0", fetched), ("selfsigned", "0", fetched), ("othername", "0", fetched),
            ("othername", "2", invalid), ("valid", "2", fetched),
        ]
        for server, setting, expected in cases:
            with self.subTest(server=server, setting=setting):
                result = self.fetch(self.url(server, "/b"), "-ssl.certificates", setting)
                self.assertEqual((result.returncode, result.stdout, result.stderr), expected)

    def test_ip_literal_sends_no_server_name_and_checks_the_ip_entry(self):
        port = self.ports["nameonly"]
        open(self.log, "w").close()
        # The certificate names localhost only: the address is not in it.
        result = self.fetch(self.url("nameonly", "/b"))
        self.assertEqual((result.returncode, result.stderr), (1, b"Invalid certificate\n"))
        self.assert_fetched(self.fetch(self.url("nameonly", "/b", host="localhost")), b"this is b\n")
        self.assert_fetched(self.fetch(self.url("valid", "/b")), b"this is b\n")
        names = [line[2] for line in self.log_lines(port)]
        self.assertEqual(names, ["[localhost]"])
        self.assertEqual([line[2] for line in self.log_lines(self.ports["valid"])], ["[-]"])

    def test_second_connection_resumes_the_session(self):
        port = self.ports["valid_close"]
        open(self.log, "w").close()
        self.assert_fetched(self.fetch(self.url("valid_close", "/a")), b"this is b\n")
        lines = self.log_lines(port)
        self.assertEqual([(line[1], line[-1]) for line in lines], [(".", "/a"), ("r", "/b")])

    def start_s_server(self, *args, www=None, cert="valid"):
        port = free_port()
        process = subprocess.Popen([OPENSSL, "s_server", "-accept", f"127.0.0.1:{port}", "-cert",
                                    os.path.join(self.dir, cert + ".crt"), "-key", os.path.join(self.dir, cert + ".key"),
                                    "-WWW", "-quiet", *args], cwd=www or os.path.join(self.dir, "www"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        if not wait_for_port(port, process):
            stop(process)
            self.skipTest("openssl s_server did not start")
        return process, port

    def test_downgrade_to_tls_1_0(self):
        process, port = self.start_s_server("-tls1", "-cipher", "DEFAULT:@SECLEVEL=0")
        try:
            url = f"https://127.0.0.1:{port}/b"
            result = self.fetch(url)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (1, b"", b"Downgraded SSL/TLS method\n"))
            # With every check off the downgraded connection carries the page.
            result = self.fetch(url, "-ssl.certificates", "0")
            self.assertEqual(result.returncode, 0)
            self.assertTrue(result.stdout.endswith(b"this is b\n"), result.stdout)
        finally:
            stop(process)

    def test_downgrade_does_not_weaken_the_certificate_check(self):
        # The old protocol needs the lowest security level for the handshake; a certificate on a
        # 768-bit key, or one signed with MD5, must still be refused as it is over TLS 1.2, before
        # any downgrade question.
        chain = ("-cert_chain", os.path.join(self.dir, "rsainter.crt"))
        for protocol, cert, extra in (("-tls1_2", "weakkey", ()), ("-tls1", "weakkey", ()),
                                      ("-tls1_2", "weakmd5", chain), ("-tls1", "weakmd5", chain)):
            with self.subTest(protocol=protocol, cert=cert):
                process, port = self.start_s_server(protocol, "-cipher", "DEFAULT:@SECLEVEL=0", *extra, cert=cert)
                try:
                    result = self.fetch(f"https://127.0.0.1:{port}/b")
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (1, b"", b"Invalid certificate\n"))
                    # With every check off the page comes: the server itself works.
                    result = self.fetch(f"https://127.0.0.1:{port}/b", "-ssl.certificates", "0")
                    self.assertEqual(result.returncode, 0)
                    self.assertTrue(result.stdout.endswith(b"this is b\n"), result.stdout)
                finally:
                    stop(process)

    def test_client_certificate_with_pass_phrase(self):
        process, port = self.start_s_server("-Verify", "1", "-CAfile", os.path.join(self.dir, "ca.crt"))
        try:
            url = f"https://127.0.0.1:{port}/b"
            result = self.fetch(url)
            self.assertEqual((result.returncode, result.stdout, result.stderr), (1, b"", b"SSL error\n"))
            result = self.fetch(url, "-ssl.client-cert-key", os.path.join(self.dir, "client-protected.key"),
                                "-ssl.client-cert-crt", os.path.join(self.dir, "client.crt"),
                                "-ssl.client-cert-password", CLIENT_PASS_PHRASE)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            self.assertTrue(result.stdout.endswith(b"this is b\n"), result.stdout)
        finally:
            stop(process)

    def test_client_files_that_are_not_regular_files(self):
        # A FIFO nobody writes to would block the program in its open; a directory cannot be read.
        # Each is reported once and left out, and the server that demands a certificate refuses.
        fifo = os.path.join(self.dir, "client.fifo")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        key, crt = os.path.join(self.dir, "client.key"), os.path.join(self.dir, "client.crt")
        process, port = self.start_s_server("-Verify", "1", "-CAfile", os.path.join(self.dir, "ca.crt"))
        try:
            for name, (key_path, crt_path, shown) in {"key is a FIFO": (fifo, crt, fifo),
                                                      "certificate is a FIFO": (key, fifo, fifo),
                                                      "key is a directory": (self.dir, crt, self.dir)}.items():
                with self.subTest(name):
                    result = run_norvo([*self.trusted("-ssl.client-cert-key", key_path, "-ssl.client-cert-crt",
                                                      crt_path), "-source", f"https://127.0.0.1:{port}/b"],
                                       env={"SSL_CERT_FILE": os.path.join(self.dir, "ca.crt")}, timeout=20)
                    message = b"\nCan't read the client key or certificate " + shown.encode() + \
                        b": not a regular file\a\n"
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (1, b"", message + b"SSL error\n"))
        finally:
            stop(process)

    def test_close_without_close_notify_ends_the_body(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(self.dir, "valid.crt"), os.path.join(self.dir, "valid.key"))
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        body = b"no length, no close-notify\n" * 1000

        def serve():
            conn, _ = listener.accept()
            with context.wrap_socket(conn, server_side=True) as tls:
                data = b""
                while b"\r\n\r\n" not in data:
                    piece = tls.recv(4096)
                    if not piece:
                        return
                    data += piece
                tls.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body)
                # Shutting the socket under the TLS layer down sends no close-notify alert.
                tls.shutdown(socket.SHUT_RDWR)

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        try:
            result = self.fetch(f"https://127.0.0.1:{port}/")
            self.assert_fetched(result, body)
        finally:
            thread.join(10)
            listener.close()

    def test_failed_resumed_handshake_retries_without_the_session(self):
        # The first connection leaves a session ticket; the second, which offers it, is cut off in
        # the handshake; the third must be a full handshake at the same level, not a downgrade.
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(self.dir, "valid.crt"), os.path.join(self.dir, "valid.key"))
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        listener.settimeout(20)
        seen = []

        def answer(conn, reply):
            with context.wrap_socket(conn, server_side=True) as tls:
                data = b""
                while b"\r\n\r\n" not in data:
                    piece = tls.recv(4096)
                    if not piece:
                        return
                    data += piece
                seen.append((tls.version(), tls.session_reused, data.split(b" ")[1]))
                tls.sendall(reply)

        def serve():
            try:
                conn, _ = listener.accept()
                answer(conn, b"HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                conn, _ = listener.accept()
                with conn:
                    seen.append(("cut", len(conn.recv(65536)) > 0, b""))
                conn, _ = listener.accept()
                answer(conn, b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nthis is b\n")
            except OSError:
                pass

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        try:
            result = self.fetch(f"https://127.0.0.1:{listener.getsockname()[1]}/a")
        finally:
            thread.join(20)
            listener.close()
        self.assert_fetched(result, b"this is b\n")
        self.assertEqual(seen, [("TLSv1.3", False, b"/a"), ("cut", True, b""), ("TLSv1.3", False, b"/b")])

    @unittest.skipUnless(os.path.exists(TINYPROXY), "tinyproxy is not installed")
    def test_through_tinyproxy_connect(self):
        port = free_port()
        directory = tempfile.mkdtemp()
        os.chmod(directory, 0o777)
        config = os.path.join(directory, "tinyproxy.conf")
        with open(config, "w") as f:
            f.write(f"Port {port}\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nMaxClients 10\n"
                    f"LogFile \"{directory}/tinyproxy.log\"\nPidFile \"{directory}/tinyproxy.pid\"\n"
                    f"ConnectPort {self.ports['valid']}\nConnectPort {self.ports['nameonly']}\n" + ("User root\nGroup root\n" if os.geteuid() == 0 else ""))
        proxy = subprocess.Popen([TINYPROXY, "-d", "-c", config], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not wait_for_port(port, proxy):
                self.skipTest("tinyproxy did not start")
            result = self.fetch(self.url("valid", "/a"), "-https-proxy", f"127.0.0.1:{port}")
            self.assert_fetched(result, b"this is b\n")
            with open(f"{directory}/tinyproxy.log", errors="replace") as f:
                self.assertIn(f"CONNECT 127.0.0.1:{self.ports['valid']}", f.read())
            # The certificate is checked behind the tunnel as without it.
            result = self.fetch(self.url("nameonly", "/b"), "-https-proxy", f"127.0.0.1:{port}")
            self.assertEqual((result.returncode, result.stderr), (1, b"Invalid certificate\n"))
        finally:
            stop(proxy)
            shutil.rmtree(directory, ignore_errors=True)

    @unittest.skipUnless(OPENSSH, "OpenSSH is not installed")
    def test_through_ssh_socks(self):
        with ssh_socks(self) as socks_port:
            socks = ["-socks-proxy", f"127.0.0.1:{socks_port}"]
            self.assert_fetched(self.fetch(self.url("valid", "/a"), *socks), b"this is b\n")
            # The server name goes through the tunnel too.
            open(self.log, "w").close()
            self.assert_fetched(self.fetch(self.url("nameonly", "/b", host="localhost"), *socks), b"this is b\n")
            self.assertEqual([line[2] for line in self.log_lines(self.ports["nameonly"])], ["[localhost]"])


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
