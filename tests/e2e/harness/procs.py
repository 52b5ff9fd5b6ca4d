"""Processes started by the harness: each in its own process group, all of them
stopped on the way out (normal end, failure, time-out or signal)."""

import atexit
import os
import signal
import subprocess
import threading
import time

_lock = threading.Lock()
_live = []


class Proc:
    """A started process with its name, start time and log files."""

    def __init__(self, name, popen, spawn_time, log_path):
        self.name = name
        self.popen = popen
        self.pid = popen.pid
        self.spawn_time = spawn_time  # time.monotonic() just before the fork
        self.log_path = log_path

    def poll(self):
        return self.popen.poll()

    @property
    def returncode(self):
        return self.popen.returncode

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        """Exit status, or None if still running after `timeout` seconds."""
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def wait_exit(self, timeout):
        """(status, monotonic time of exit) with sub-millisecond precision
        (a pidfd wakes us at once; Popen.wait polls), or (None, None)."""
        import select
        try:
            fd = os.pidfd_open(self.pid)
        except (AttributeError, OSError):
            rc = self.wait(timeout)
            return rc, (time.monotonic() if rc is not None else None)
        try:
            if not select.select([fd], [], [], timeout)[0]:
                return None, None
            t = time.monotonic()
        finally:
            os.close(fd)
        return self.popen.wait(), t

    def stop(self, grace=3.0):
        stop_group(self.popen, grace)
        with _lock:
            if self in _live:
                _live.remove(self)

    def log_text(self):
        if not self.log_path:
            return ""
        try:
            with open(self.log_path, "r", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def __repr__(self):
        return f"<Proc {self.name} pid={self.pid} rc={self.popen.returncode}>"


def spawn(argv, name=None, env=None, log_path=None, cwd=None, stdin=subprocess.DEVNULL,
          pass_fds=()):
    """Start argv in a new session (so its whole group can be signalled)."""
    name = name or os.path.basename(argv[0])
    out = open(log_path, "ab", buffering=0) if log_path else subprocess.DEVNULL
    try:
        t0 = time.monotonic()
        popen = subprocess.Popen(argv, env=env, cwd=cwd, stdin=stdin, stdout=out,
                                 stderr=subprocess.STDOUT, start_new_session=True,
                                 pass_fds=pass_fds)
    finally:
        if log_path:
            out.close()
    proc = Proc(name, popen, t0, log_path)
    with _lock:
        _live.append(proc)
    return proc


def run(argv, timeout, env=None, input=None, check=False):
    """Run a short command to completion with a hard time-out (group killed)."""
    p = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE if input is not None else subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = p.communicate(input=input, timeout=timeout)
    except subprocess.TimeoutExpired:
        stop_group(p, 0.5)
        out, err = p.communicate()
        raise TimeoutError(f"{argv[0]} did not finish within {timeout}s") from None
    if check and p.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} failed ({p.returncode}): {err.decode(errors='replace').strip()}")
    return p.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def _signal_group(pid, sig):
    try:
        os.killpg(pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def stop_group(popen, grace):
    """SIGTERM the process group, then SIGKILL whatever is left after `grace`."""
    if popen.poll() is None:
        _signal_group(popen.pid, signal.SIGTERM)
        try:
            popen.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
    # Children that left the group's leader behind still die with the group.
    _signal_group(popen.pid, signal.SIGKILL)
    try:
        popen.wait(timeout=2)
    except subprocess.TimeoutExpired:
        pass


def stop_all(grace=2.0):
    with _lock:
        procs = list(reversed(_live))
        _live.clear()
    for p in procs:
        if p.popen.poll() is None:
            _signal_group(p.pid, signal.SIGTERM)
    deadline = time.monotonic() + grace
    for p in procs:
        try:
            p.popen.wait(timeout=max(0.05, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
    for p in procs:
        _signal_group(p.pid, signal.SIGKILL)
        try:
            p.popen.wait(timeout=1)
        except subprocess.TimeoutExpired:
            pass


def live():
    with _lock:
        return list(_live)


atexit.register(stop_all)


# ---- process trees and memory -------------------------------------------------

def _ppid_map():
    m = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "r") as f:
                stat = f.read()
        except OSError:
            continue
        # comm may contain spaces and parentheses: split after the last ')'.
        rest = stat[stat.rfind(")") + 2:].split()
        m[int(entry)] = int(rest[1])
    return m


def descendants(pid):
    """pid and every live process below it."""
    parents = _ppid_map()
    children = {}
    for child, parent in parents.items():
        children.setdefault(parent, []).append(child)
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        if p in parents:
            out.append(p)
        todo.extend(children.get(p, []))
    return out


def smaps_rollup_kib(pid):
    """{"Rss": .., "Pss": .., "Private_Clean": .., ...} of one process, in KiB."""
    out = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup", "r") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    out[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        pass
    return out


def pss_kib(pid):
    """Proportional set size of one process from /proc/PID/smaps_rollup, in KiB."""
    return smaps_rollup_kib(pid).get("Pss", 0)


def session_members(sid):
    out = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.getsid(int(entry)) == sid:
                    out.append(int(entry))
            except OSError:
                pass
    return out


def tree(pid):
    """pid, its descendants, and whatever else still runs in its session
    (helpers that double-forked away from their parent)."""
    return sorted(set(descendants(pid)) | set(session_members(pid)))


def tree_memory_kib(pid):
    """Memory of the whole process tree of pid (see tree()), in KiB:
    {"pss", "dirty" (Private_Dirty), "rss", "pids"}. PSS divides a page among
    every process on the machine that maps it, so library text moves it as
    unrelated programs (another WebKit embedder, say) come and go; private
    dirty pages (heap, stacks, written data) do not move that way."""
    pids = tree(pid)
    pss = dirty = rss = 0
    for p in pids:
        m = smaps_rollup_kib(p)
        pss += m.get("Pss", 0)
        dirty += m.get("Private_Dirty", 0)
        rss += m.get("Rss", 0)
    return {"pss": pss, "dirty": dirty, "rss": rss, "pids": pids}


def tree_pss_kib(pid):
    """PSS of the whole process tree of pid (see tree()), in KiB, and the pids counted."""
    m = tree_memory_kib(pid)
    return m["pss"], m["pids"]
