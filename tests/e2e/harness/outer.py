"""The side of the harness that stays outside the namespaces: checks the
machine, makes the test CA once per run, and runs one scenario (or one bench
function) per fresh set of namespaces with a hard time-out."""

import atexit
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from . import ca, namespace

E2E_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INSIDE = os.path.join(E2E_DIR, "harness", "inside.py")
REQUIRED_TOOLS = {
    "unshare": "util-linux", "ip": "iproute2", "mount": "mount", "Xvfb": "xvfb",
    "openbox": "openbox", "xdotool": "xdotool", "xprop": "x11-utils", "xwininfo": "x11-utils",
    "import": "imagemagick", "openssl": "openssl", "gio": "libglib2.0-bin", "certutil": "libnss3-tools",
}
TMP_PREFIX = "velmoria-e2e-"
SKIPPED = 77  # exit status of a run that could not create its namespaces
# Time the inner side needs beyond a scenario's own time-out (namespace,
# Xvfb, openbox, clean-up).
SETUP_GRACE = 20


class Run:
    """One run: a host-side temporary folder (removed at the end), the CA,
    and the unshare command line."""

    def __init__(self, artifacts):
        self.artifacts = os.path.abspath(artifacts)
        self.tmp = None
        self.prefix = None
        self.mode = None
        self.certs = None
        self._counter = 0
        self._children = []

    def missing_tools(self):
        return sorted({f"{t} ({pkg})" for t, pkg in REQUIRED_TOOLS.items() if not shutil.which(t)})

    def prepare(self):
        """Raises namespace.Unavailable when no namespaces can be had here."""
        self.prefix, self.mode = namespace.find_unshare()
        _remove_stale_runs()
        self.tmp = tempfile.mkdtemp(prefix=TMP_PREFIX)
        with open(os.path.join(self.tmp, "owner.pid"), "w") as f:
            f.write(str(os.getpid()))
        atexit.register(self.cleanup)
        self.certs = ca.make_ca(os.path.join(self.tmp, "ca"))
        os.makedirs(self.artifacts, exist_ok=True)
        return self

    def cleanup(self):
        for p in list(self._children):
            _kill_group(p)
        self._children.clear()
        if self.tmp and os.path.isdir(self.tmp):
            shutil.rmtree(self.tmp, ignore_errors=True)
        self.tmp = None

    def run_inside(self, what, artifacts, timeout, **extra):
        """Runs {"scenario": ref} or {"call": ref} in fresh namespaces, with
        `artifacts` (a folder of its own, emptied first) for its files.
        Returns the result dict (status PASS / FAIL / SKIP, reason, seconds, value)."""
        self._counter += 1
        work = os.path.join(self.tmp, f"work-{self._counter}")
        os.makedirs(work)
        shutil.rmtree(artifacts, ignore_errors=True)  # this run's files only
        os.makedirs(artifacts)
        config = {**what, **extra, "work": work, "ca": self.certs["ca"], "cert": self.certs["cert"],
                  "key": self.certs["key"], "artifacts": os.path.abspath(artifacts),
                  "timeout": int(timeout)}
        config_path = os.path.join(self.tmp, f"config-{self._counter}.json")
        with open(config_path, "w") as f:
            json.dump(config, f)
        log_path = os.path.join(artifacts, "harness.log")
        with open(log_path, "wb") as log:
            p = subprocess.Popen([*self.prefix, sys.executable, INSIDE, config_path],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                                 start_new_session=True, cwd=E2E_DIR,
                                 preexec_fn=_die_with_parent)
        self._children.append(p)
        hard = timeout + SETUP_GRACE
        try:
            out, _ = p.communicate(timeout=hard)
        except subprocess.TimeoutExpired:
            _kill_group(p)
            try:
                out, _ = p.communicate(timeout=5)
            except subprocess.TimeoutExpired:
                out = b""
            result = _parse(out) or {"status": "FAIL", "reason": f"killed after {hard}s (hard time-out)"}
        else:
            result = _parse(out) or {"status": "FAIL",
                                     "reason": f"harness ended without a result (exit {p.returncode}); see {log_path}"}
        finally:
            if p in self._children:
                self._children.remove(p)
            shutil.rmtree(work, ignore_errors=True)
            os.unlink(config_path)
        return result


def _remove_stale_runs():
    """Folders of earlier runs that were killed before their own clean-up."""
    base = tempfile.gettempdir()
    for name in os.listdir(base):
        path = os.path.join(base, name)
        if not name.startswith(TMP_PREFIX) or not os.path.isdir(path):
            continue
        try:
            with open(os.path.join(path, "owner.pid")) as f:
                os.kill(int(f.read().strip()), 0)
        except ProcessLookupError:
            shutil.rmtree(path, ignore_errors=True)
        except (OSError, ValueError):
            pass


def _die_with_parent():
    # If the runner itself is killed (e.g. by a test driver's time-out),
    # unshare gets SIGKILL, and --kill-child takes the namespace down with it.
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except Exception:
        pass


def _parse(out):
    for line in out.decode(errors="replace").splitlines()[::-1]:
        if line.startswith("E2E-RESULT "):
            return json.loads(line[len("E2E-RESULT "):])
    return None


def _kill_group(p):
    if p.poll() is not None:
        return
    try:
        os.killpg(p.pid, signal.SIGTERM)   # the harness inside cleans up on SIGTERM
        p.wait(timeout=8)
    except (ProcessLookupError, PermissionError):
        pass
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(p.pid, signal.SIGKILL)   # unshare --kill-child then kills PID 1,
    except (ProcessLookupError, PermissionError):  # and with it the namespace
        pass
    try:
        p.wait(timeout=5)
    except subprocess.TimeoutExpired:
        pass


def now():
    return time.monotonic()
