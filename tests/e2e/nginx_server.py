"""Servers started by the program tests on 127.0.0.1: nginx with its configuration, logs and
temporary files in a directory of the test, free ports, ssh -D as a SOCKS proxy, and stopping
each started process by its id."""
import contextlib
import hashlib
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
TINYPROXY = shutil.which("tinyproxy") or "/usr/bin/tinyproxy"
OPENSSH = all(os.access(p, os.X_OK) for p in ("/usr/sbin/sshd", "/usr/bin/ssh", "/usr/bin/ssh-keygen"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process):
    for _ in range(200):
        if process.poll() is not None:
            return False
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                # Another test may have taken the port first and answers in its place: the server is
                # ours only if it is still running a moment later.
                time.sleep(0.1)
                return process.poll() is None
        time.sleep(0.05)
    return False


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                return h.hexdigest()
            h.update(block)


def make_readable(top):
    """Every directory under top (top too) 0755, every file 0644, so that nginx's workers can read
    them whatever user they run as."""
    for root, dirs, files in os.walk(top):
        os.chmod(root, 0o755)
        for name in files:
            os.chmod(os.path.join(root, name), 0o644)


def nginx_config(directory, settings, servers):
    """An nginx.conf for one worker in the foreground (user root when run as root) with its pid file,
    error log and temporary files in directory (temporary files in directory/tmp). settings: lines of
    the http block before the temporary-file paths, each indented and ending in a newline; servers:
    what follows them up to the end of the http block."""
    user = "user root;\n" if os.geteuid() == 0 else ""
    return f"""{user}worker_processes 1;
daemon off;
pid {directory}/nginx.pid;
error_log {directory}/error.log;
events {{ worker_connections 64; }}
http {{
{settings}  client_body_temp_path {directory}/tmp; proxy_temp_path {directory}/tmp; fastcgi_temp_path {directory}/tmp;
  uwsgi_temp_path {directory}/tmp; scgi_temp_path {directory}/tmp;{servers}
}}
"""


def start_nginx(directory, config, ports):
    """Writes config into directory/nginx.conf and starts nginx with directory as its prefix; the
    process once it listens on every one of ports. When it does not, it is stopped and the test class
    skipped."""
    path = os.path.join(directory, "nginx.conf")
    with open(path, "w") as f:
        f.write(config)
    nginx = subprocess.Popen([NGINX, "-c", path, "-p", directory], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    if not all(wait_for_port(port, nginx) for port in ports):
        stop(nginx)
        raise unittest.SkipTest("nginx did not start")
    return nginx


@contextlib.contextmanager
def ssh_socks(test):
    """An sshd of its own on a free port with fresh keys, and ssh -D logged in to it: gives the SOCKS
    port of ssh -D. Skips the test when either does not start; stops both afterwards."""
    directory = tempfile.mkdtemp()
    for key in ("host_key", "user_key"):
        subprocess.run(["/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f"{directory}/{key}"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.copy(f"{directory}/user_key.pub", f"{directory}/authorized_keys")
    os.makedirs("/run/sshd", exist_ok=True)
    sshd_port, socks_port = free_port(), free_port()
    with open(f"{directory}/sshd_config", "w") as f:
        f.write(f"Port {sshd_port}\nListenAddress 127.0.0.1\nHostKey {directory}/host_key\n"
                f"AuthorizedKeysFile {directory}/authorized_keys\nPidFile {directory}/sshd.pid\n"
                "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                "PermitRootLogin prohibit-password\nAllowTcpForwarding yes\n")
    sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", f"{directory}/sshd_config"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ssh = None
    try:
        if not wait_for_port(sshd_port, sshd):
            test.skipTest("sshd did not start")
        login = (os.environ.get("USER") or "root") + "@127.0.0.1"
        ssh = subprocess.Popen(["/usr/bin/ssh", "-F", "/dev/null", "-N", "-D", f"127.0.0.1:{socks_port}", "-i",
                                f"{directory}/user_key", "-o", "StrictHostKeyChecking=no", "-o",
                                "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o",
                                "ExitOnForwardFailure=yes", "-p", str(sshd_port), login],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for_port(socks_port, ssh):
            test.skipTest("ssh -D did not start")
        yield socks_port
    finally:
        if ssh:
            stop(ssh)
        stop(sshd)
        shutil.rmtree(directory, ignore_errors=True)
