#!/usr/bin/env python3
"""-source of ftp URLs against vsftpd started here on 127.0.0.1 with its configuration in a
temporary directory: a file in passive (PASV, EPSV) and active (PORT, EPRT) mode, anonymous and
with a user, and a directory listing as an HTML page. The user logs in as a vsftpd guest (mapped to
the ftp account, confined to the test's tree, read-only) through a PAM service of the test's own
that accepts any password; that needs root to write /etc/pam.d, so the user case is skipped
otherwise. Skipped when vsftpd is missing."""
import hashlib
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from http_fixture import run_norvo

VSFTPD = shutil.which("vsftpd") or "/usr/sbin/vsftpd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_vsftpd(work, root, pam_service):
    """vsftpd on a free port; another test may take the port first, so a few ports are tried."""
    for _ in range(5):
        port = free_port()
        config = os.path.join(work, "vsftpd.conf")
        with open(config, "w") as f:
            f.write("\n".join([
                "listen=YES", "listen_address=127.0.0.1", "listen_port=%d" % port, "background=NO",
                "anonymous_enable=YES", "anon_root=" + root, "write_enable=NO",
                "local_enable=%s" % ("YES" if pam_service else "NO"), "check_shell=NO",
                "guest_enable=YES", "guest_username=ftp", "chroot_local_user=YES", "local_root=" + root,
                "pam_service_name=" + (pam_service or "vsftpd"),
                "pasv_enable=YES", "pasv_address=127.0.0.1", "port_enable=YES", "connect_from_port_20=NO",
                "seccomp_sandbox=NO", "syslog_enable=NO", "xferlog_enable=NO", "log_ftp_protocol=YES",
                "vsftpd_log_file=" + os.path.join(work, "vsftpd.log"), "dual_log_enable=YES",
                "secure_chroot_dir=" + os.path.join(work, "empty"), ""]))
        process = subprocess.Popen([VSFTPD, config], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for _ in range(100):
            if process.poll() is not None:
                break
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    time.sleep(0.1)
                    if process.poll() is None:
                        return process, port
                    break
            time.sleep(0.05)
        stop(process)
    return None, None


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if process.stderr:
        process.stderr.close()


@unittest.skipUnless(os.path.exists(VSFTPD), "vsftpd is not installed")
class VsftpdTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="norvo-vsftpd-")
        os.mkdir(os.path.join(cls.work, "empty"), 0o755)
        cls.root = os.path.join(cls.work, "root")
        os.makedirs(os.path.join(cls.root, "pub", "sub dir"))
        cls.big = os.urandom(3 * 1000 * 1000)
        with open(os.path.join(cls.root, "pub", "big.bin"), "wb") as f:
            f.write(cls.big)
        with open(os.path.join(cls.root, "pub", "a&b.txt"), "wb") as f:
            f.write(b"ampersand\n")
        for directory, _, files in os.walk(cls.work):
            os.chmod(directory, 0o755)
            for name in files:
                os.chmod(os.path.join(directory, name), 0o644)
        cls.pam_service = None
        try:
            pwd.getpwnam("ftp")
            have_ftp_account = True
        except KeyError:
            have_ftp_account = False
        if os.geteuid() == 0 and have_ftp_account and os.path.isdir("/etc/pam.d"):
            cls.pam_service = "norvo-test-ftp-%d" % os.getpid()
            with open("/etc/pam.d/" + cls.pam_service, "w") as f:
                f.write("auth required pam_permit.so\naccount required pam_permit.so\n"
                        "session required pam_permit.so\n")
        cls.process, cls.port = start_vsftpd(cls.work, cls.root, cls.pam_service)

    @classmethod
    def tearDownClass(cls):
        if cls.process:
            stop(cls.process)
        if cls.pam_service:
            os.unlink("/etc/pam.d/" + cls.pam_service)
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        if not self.process:
            self.skipTest("vsftpd did not start")

    def url(self, path, user=""):
        return "ftp://%s127.0.0.1:%d/%s" % (user, self.port, path)

    def log(self):
        with open(os.path.join(self.work, "vsftpd.log"), errors="replace") as f:
            return f.read()

    def test_file_in_every_data_mode(self):
        modes = {"PASV": ["-ftp.use-passive", "1", "-ftp.use-eprt-epsv", "0"],
                 "EPSV": ["-ftp.use-passive", "1", "-ftp.use-eprt-epsv", "1"],
                 "PORT": ["-ftp.use-passive", "0", "-ftp.use-eprt-epsv", "0"],
                 "EPRT": ["-ftp.use-passive", "0", "-ftp.use-eprt-epsv", "1"]}
        for verb, options in modes.items():
            with self.subTest(mode=verb):
                before = self.log().count('"%s' % verb)
                r = run_norvo(options + ["-source", self.url("pub/big.bin")], timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(hashlib.sha256(r.stdout).digest(), hashlib.sha256(self.big).digest())
                self.assertGreater(self.log().count('"%s' % verb), before)

    def test_user_login(self):
        if not self.pam_service:
            self.skipTest("a PAM service of the test's own needs root")
        r = run_norvo(["-source", self.url("pub/a&b.txt", "tester:pass@")])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"ampersand\n")
        self.assertIn('"USER tester"', self.log())

    def test_listing(self):
        r = run_norvo(["-source", self.url("pub/")])
        self.assertEqual(r.returncode, 0, r.stderr)
        page = r.stdout
        self.assertTrue(page.startswith(b"<html><head><title>/pub/</title></head><body><h2>Directory /pub/</h2><pre>"),
                        page)
        self.assertIn(b'<a href="../">..</a>\n', page)
        self.assertIn(b'<a href="./sub dir/">sub&nbsp;dir</a>\n', page)
        self.assertIn(b'<a href="./a&#38;b.txt">a&#38;b.txt</a>\n', page)
        self.assertIn(b'&nbsp;3000000&nbsp;', page)
        self.assertIn(b'<a href="./big.bin">big.bin</a>\n', page)

    def test_missing_file_and_directory_without_slash(self):
        r = run_norvo(["-source", self.url("pub/none.txt")])
        self.assertEqual((r.returncode, r.stderr), (1, b"File not found\n"))
        # RETR of a directory redirects to its listing.
        r = run_norvo(["-source", self.url("pub")])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"<h2>Directory /pub/</h2>", r.stdout)


if __name__ == "__main__":
    unittest.main()
