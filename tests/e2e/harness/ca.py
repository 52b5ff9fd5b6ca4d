"""A throw-away certificate authority made for one run with the openssl CLI, and
a server certificate signed by it for every host the stand-in service answers."""

import base64
import hashlib
import os
import subprocess

SERVER_NAMES = ["velmoria.com", "www.velmoria.com", "meet.velmoria.net", "other.example",
                "localhost"]


def _openssl(args, cwd):
    p = subprocess.run(["openssl", *args], cwd=cwd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    if p.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(args[:2])} failed: {p.stderr.decode(errors='replace').strip()}")
    return p.stdout


def make_ca(directory, names=SERVER_NAMES):
    """Writes ca.crt, server.crt (leaf then CA) and server.key into directory."""
    os.makedirs(directory, exist_ok=True)
    d = directory
    with open(os.path.join(d, "ca.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:TRUE,pathlen:0\n"
                "keyUsage=critical,keyCertSign,cRLSign\n"
                "subjectKeyIdentifier=hash\n")
    with open(os.path.join(d, "server.ext"), "w") as f:
        sans = ",".join([f"DNS:{n}" for n in names] + ["IP:127.0.0.1"])
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                f"subjectAltName={sans}\n"
                "subjectKeyIdentifier=hash\n"
                "authorityKeyIdentifier=keyid,issuer\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl(["req", "-new", *ec, "-keyout", "ca.key", "-out", "ca.csr",
              "-subj", "/O=Velmoria E2E/CN=Velmoria E2E Test CA"], d)
    _openssl(["x509", "-req", "-in", "ca.csr", "-signkey", "ca.key", "-days", "7",
              "-extfile", "ca.ext", "-out", "ca.crt"], d)
    _openssl(["req", "-new", *ec, "-keyout", "server.key", "-out", "server.csr",
              "-subj", "/O=Velmoria E2E/CN=velmoria.com"], d)
    _openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
              "-CAcreateserial", "-days", "7", "-extfile", "server.ext", "-out", "leaf.crt"], d)
    with open(os.path.join(d, "server.crt"), "w") as out:
        for part in ("leaf.crt", "ca.crt"):
            with open(os.path.join(d, part)) as f:
                out.write(f.read())
    os.chmod(os.path.join(d, "ca.key"), 0o600)
    os.chmod(os.path.join(d, "server.key"), 0o600)
    return {"ca": os.path.join(d, "ca.crt"), "cert": os.path.join(d, "server.crt"),
            "key": os.path.join(d, "server.key")}


def spki_sha256_base64(cert_path, cwd=None):
    """Base64 SHA-256 of a certificate's public key (for Chromium's SPKI allow-list)."""
    pub = _openssl(["x509", "-in", cert_path, "-noout", "-pubkey"], cwd)
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=pub,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30, check=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()
