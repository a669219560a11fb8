"""Certificates for TLS program tests, made with the openssl program in a directory of the test's own:
a certificate authority and server certificates signed by it (valid for 127.0.0.1 and localhost; the
same names but expired; only another name; only localhost; both names on a 768-bit RSA key, too weak
for the default security level; both names signed with MD5 by an RSA intermediate authority), a
self-signed one for both names, and a client certificate whose key is protected by a pass phrase."""
import os
import shutil
import subprocess

OPENSSL = shutil.which("openssl") or "/usr/bin/openssl"
CLIENT_PASS_PHRASE = "open sesame"


def openssl(*args, cwd):
    subprocess.run([OPENSSL, *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_pki(directory):
    """Writes ca.crt and for each name N of valid, expired, othername, nameonly, weakkey, weakmd5, selfsigned,
    client the files N.crt and N.key (client.key encrypted with CLIENT_PASS_PHRASE); weakmd5.crt needs the
    intermediate rsainter.crt in the chain the server sends."""
    d = directory
    os.makedirs(os.path.join(d, "newcerts"), exist_ok=True)
    open(os.path.join(d, "index.txt"), "w").close()
    with open(os.path.join(d, "serial"), "w") as f:
        f.write("1000\n")
    with open(os.path.join(d, "ca.cnf"), "w") as f:
        f.write(f"[ ca ]\ndefault_ca = d\n[ d ]\ndir = {d}\ndatabase = {d}/index.txt\nnew_certs_dir = {d}/newcerts\n"
                f"serial = {d}/serial\ndefault_md = sha256\npolicy = p\nunique_subject = no\n"
                "[ p ]\ncommonName = supplied\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.crt", "-days", "30",
            "-subj", "/C=NZ/O=Norvo Test Authority/CN=Norvo Test Root", cwd=d)
    both = "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
    signed = {
        "valid": (both, None),
        "expired": (both, ("20200101000000Z", "20200201000000Z")),
        "othername": ("subjectAltName=DNS:other.invalid\n", None),
        "nameonly": ("subjectAltName=DNS:localhost\n", None),
        "client": ("extendedKeyUsage=clientAuth\n", None),
        "weakkey": (both, None),
    }
    for name, (extension, dates) in signed.items():
        with open(os.path.join(d, name + ".ext"), "w") as f:
            f.write(extension)
        key = ["-newkey", "rsa:768", "-nodes"] if name == "weakkey" else ec
        openssl("req", *key, "-keyout", name + ".key", "-out", name + ".csr", "-subj", f"/CN={name}", cwd=d)
        when = ["-startdate", dates[0], "-enddate", dates[1]] if dates else ["-days", "30"]
        openssl("ca", "-batch", "-config", "ca.cnf", "-cert", "ca.crt", "-keyfile", "ca.key", "-in", name + ".csr",
                "-out", name + ".crt", "-notext", "-extfile", name + ".ext", *when, cwd=d)
    openssl("pkey", "-in", "client.key", "-out", "client-protected.key", "-aes256", "-passout",
            "pass:" + CLIENT_PASS_PHRASE, cwd=d)
    with open(os.path.join(d, "self.ext"), "w") as f:
        f.write(both)
    openssl("req", "-x509", *ec, "-keyout", "selfsigned.key", "-out", "selfsigned.crt", "-days", "30",
            "-subj", "/CN=selfsigned", "-addext", both.strip(), cwd=d)
    # An MD5 signature needs an RSA signer: an intermediate authority below the test root.
    with open(os.path.join(d, "rsainter.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "rsainter.key", "-out", "rsainter.csr",
            "-subj", "/CN=rsainter", cwd=d)
    openssl("x509", "-req", "-in", "rsainter.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-days", "30",
            "-extfile", "rsainter.ext", "-out", "rsainter.crt", cwd=d)
    openssl("req", *ec, "-keyout", "weakmd5.key", "-out", "weakmd5.csr", "-subj", "/CN=weakmd5", cwd=d)
    openssl("x509", "-req", "-in", "weakmd5.csr", "-CA", "rsainter.crt", "-CAkey", "rsainter.key", "-md5",
            "-days", "30", "-extfile", "self.ext", "-out", "weakmd5.crt", cwd=d)
