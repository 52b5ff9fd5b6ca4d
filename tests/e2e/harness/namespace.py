"""Private mount, network and PID namespaces for a run.

Outside: find an `unshare` command line that works here (as root: plain
namespaces; otherwise through an unprivileged user namespace).
Inside: loopback up with one extra link-local address, a private /etc/hosts and
CA bundle bound over the system ones, and a private tmpfs work folder.

The PID namespace is what makes clean-up certain: when the harness process
inside (PID 1 there) ends for any reason, the kernel kills every process left
in the namespace.
"""

import os
import subprocess

from . import engines, procs

HOSTS = ["velmoria.com", "www.velmoria.com", "meet.velmoria.net", "other.example"]
LINK_LOCAL = "169.254.77.1/32"
# GnuTLS on Debian (and with it glib-networking, WebKitGTK's TLS) reads this
# one file as the system trust store (its configured default trust file).
SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

_BASE = ["--mount", "--net", "--pid", "--fork", "--kill-child", "--mount-proc",
         "--propagation", "private"]


class Unavailable(Exception):
    pass


def find_unshare():
    """(argv prefix, description). Raises Unavailable with the reasons."""
    tried = []
    candidates = []
    if os.geteuid() == 0:
        candidates.append((["unshare", *_BASE], "root: unshare --mount --net --pid"))
    candidates.append((["unshare", "--user", "--map-root-user", *_BASE],
                       "unprivileged: unshare --user --map-root-user --mount --net --pid"))
    probe = "ip link set lo up && ip addr add 169.254.77.1/32 dev lo && mount -t tmpfs none /mnt"
    for prefix, desc in candidates:
        try:
            rc, out, err = procs.run([*prefix, "sh", "-c", probe], timeout=20)
        except (OSError, TimeoutError) as e:
            tried.append(f"{desc}: {e}")
            continue
        if rc == 0:
            return prefix, desc
        tried.append(f"{desc}: exit {rc}: {err.strip() or out.strip()}")
    raise Unavailable("; ".join(tried))


def _sh(argv):
    p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=20)
    if p.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)}: {p.stderr.decode(errors='replace').strip()}")


def bind_file(source, target):
    _sh(["mount", "--bind", source, target])


def setup_inside(work, ca_cert_path):
    """Runs as PID 1 of the new namespaces. `work` becomes a private tmpfs."""
    if os.getpid() != 1:
        raise RuntimeError("not inside the PID namespace")
    _sh(["mount", "-t", "tmpfs", "-o", "mode=0755,size=2g", "e2e-work", work])
    _sh(["ip", "link", "set", "lo", "up"])
    # With only 127.0.0.1 configured, getaddrinfo(AI_ADDRCONFIG) -- which GLib
    # uses -- answers nothing at all; one more address on lo fixes that.
    _sh(["ip", "addr", "add", LINK_LOCAL, "dev", "lo"])

    etc = os.path.join(work, "etc")
    os.makedirs(etc, exist_ok=True)
    hosts = os.path.join(etc, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n")
        for h in HOSTS:
            f.write(f"127.0.0.1\t{h}\n")
    bind_file(hosts, "/etc/hosts")

    # Names outside /etc/hosts fail at once instead of waiting on a resolver.
    resolv = os.path.join(etc, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
    if os.path.exists("/etc/resolv.conf"):
        bind_file(resolv, "/etc/resolv.conf")

    if not os.path.isfile(SYSTEM_CA_BUNDLE):
        raise RuntimeError(f"{SYSTEM_CA_BUNDLE} missing (install ca-certificates)")
    bundle = os.path.join(etc, "ca-certificates.crt")
    with open(SYSTEM_CA_BUNDLE, "rb") as f:
        system = f.read()
    with open(ca_cert_path, "rb") as f:
        test_ca = f.read()
    with open(bundle, "wb") as f:
        f.write(system.rstrip(b"\n") + b"\n" + test_ca)
    bind_file(bundle, SYSTEM_CA_BUNDLE)

    # Chromium's switches for the tests come in through Debian's launcher
    # (CHROMIUM_FLAGS, extended by the files of /etc/chromium.d): a private
    # copy of that folder with one more file (engines.py).
    chromium_d = engines.private_chromium_d(work)
    if chromium_d:
        bind_file(chromium_d, engines.CHROMIUM_D)
