"""The web process dying under the client, a page that kills it on every
load, and load: many starts at once and a thousand hand-overs in a row."""

import os
import signal
import threading
import time

from harness import engines, procs
from harness.scenario import scenario
from harness.server import Response
from scenarios._common import log, serve_rooms, start_main
from scenarios.offline import offline_shown

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def web_processes(env, pid):
    return engines.page_processes(env.engine, procs.tree(pid))


def kill_web_processes(env, pid):
    victims = web_processes(env, pid)
    env.check(victims, "the client has no web process to end")
    for victim in victims:
        os.kill(victim, signal.SIGKILL)
    return victims


def killed_into_the_offline_page(env, p, kill, most, wait, pause, window_after, channel):
    """Kills the page's engine (`kill(env, pid)`) each time the plain page
    has loaded again (within `wait` seconds), `pause` seconds after its load,
    at most `most` times: the third end in a row gives the offline page (the
    crash-loop rule, on the window `window_after()` gives), which stays, and
    the client keeps running."""
    kills = 0
    after = time.monotonic()
    while kills < most:
        kill(env, p.pid)
        kills += 1
        since = after
        loaded = env.server._wait(lambda: next((r for r in env.server.reports() if r["mono"] >= since
                                                and isinstance(r["value"], dict)
                                                and r["value"].get("event") == "loaded"
                                                and r["value"].get("page") == "plain"), None), wait)
        if loaded is None:
            break
        after = time.monotonic()
        env.sleep(pause)
    log(f"the engine killed {kills} times")
    env.check(p.running(), "the client ended")
    env.check(kills == 3, f"the page came back after its engine ended {kills} times in a row")
    offline_shown(env, window_after(), channel)
    env.sleep(2)
    reloads = [r for r in env.page_requests(after=after) if r.url_path == "/plain.html"]
    env.check(not reloads, f"the page was asked for again after the offline page: {len(reloads)}")
    env.check(p.running(), "the client ended")

@scenario(timeout=90, needs="client")
def web_process_killed_during_the_first_load_comes_back(env):
    """The web process is killed while the service's first answer is held:
    the window loads the service once it answers."""
    release = threading.Event()
    with open(os.path.join(HERE, "pages", "velmoria.com", "index.html"), "rb") as f:
        home = f.read()
    env.server.route("/", lambda req: (release.wait(20), Response(200, home))[1], host="velmoria.com")
    p = env.start_client()
    env.expect_request(timeout=30, what="GET / on velmoria.com", host="velmoria.com", path="/")
    env.check(env.display.wait_for_window(10, pid=p.pid) is not None, "no window")
    env.sleep(0.5)
    killed = kill_web_processes(env, p.pid)
    after = time.monotonic()
    release.set()
    env.expect_report(timeout=30, what="the service page after the web process was killed",
                      predicate=lambda v: isinstance(v, dict) and v.get("page") == "service-home")
    env.check(p.running(), "the client ended")
    log(f"killed {killed}; the service page loaded {time.monotonic() - after:.1f}s later")


@scenario(timeout=90, needs="client")
def web_process_killed_during_a_page_comes_back(env):
    """A service page showing: its web process killed, the window loads the
    same page again."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    after = time.monotonic()
    kill_web_processes(env, p.pid)
    env.expect_loaded(20, page="plain", after=after, what="the page again after its web process was killed")
    env.check(p.running(), "the client ended")


@scenario(timeout=120, needs="client")
def crash_loop_ends_in_the_offline_page(env):
    """A page whose web process dies on every load: after three quick ends the
    window shows the offline page (with its retry) instead of reloading for
    ever."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    killed_into_the_offline_page(env, p, kill_web_processes, most=6, wait=8, pause=0,
                                 window_after=lambda: window, channel="crash-loop-offline")


@scenario(timeout=120, needs="client")
def fifty_starts_make_one_window(env):
    """Fifty copies started at once: one window, forty-nine exit 0."""
    serve_rooms(env)
    copies = [env.start_client(f"velmoria://room/fifty-{i}", name=f"velmoria-{i}") for i in range(50)]
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and sum(c.running() for c in copies) > 1:
        env.sleep(0.2)
    running = [c for c in copies if c.running()]
    statuses = [c.returncode for c in copies if not c.running()]
    env.check(len(running) == 1, f"{len(running)} copies still run after 60 s")
    env.check(len(statuses) == 49 and all(s == 0 for s in statuses), f"exit statuses {sorted(set(statuses))}")
    env.check(env.display.wait_for_window(15, pid=running[0].pid) is not None, "no window")
    env.sleep(2)
    env.check(len(env.display.client_list()) == 1, f"windows: {env.display.client_list()}")


def open_fds(pid):
    """Open file descriptors, less the files of the engine's memory-pressure
    monitor (/proc and cgroup files it opens once, some time into a run)."""
    return len([t for t in fd_targets(pid) if not t.startswith(("/proc/", "/sys/fs/cgroup/"))])


def fd_targets(pid):
    out = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            out.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except OSError:
            pass
    return out


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


@scenario(timeout=240, needs="client")
def thousand_handovers_in_a_row(env):
    """A thousand second starts, one after the other, each with its own link:
    every one exits 0, the last link loads, and the first copy's file
    descriptors and memory do not grow with the count (the 100th against the
    1,000th)."""
    serve_rooms(env)
    p, window, _ = start_main(env, "velmoria://room/start", href="https://velmoria.com/room/start")
    statuses = {}
    marks = {}
    for i in range(1, 1001):
        rc, _ = env.run_client(f"velmoria://room/h-{i}", timeout=15, name="velmoria-second")
        statuses[rc] = statuses.get(rc, 0) + 1
        if i in (100, 1000):
            env.sleep(3)  # the hand-overs' loads settle
            marks[i] = (open_fds(p.pid), rss_kib(p.pid))
    log(f"exit statuses {statuses}; fds and RSS (KiB) at 100 and 1000: {marks}")
    env.check(statuses == {0: 1000}, f"exit statuses {statuses}")
    env.expect_loaded(20, href="https://velmoria.com/room/h-1000")
    (fd100, rss100), (fd1000, rss1000) = marks[100], marks[1000]
    env.check(fd1000 <= fd100, f"file descriptors grew from {fd100} to {fd1000}: {sorted(fd_targets(p.pid))}")
    env.check(rss1000 - rss100 <= 16 * 1024, f"the first copy's memory grew by {(rss1000 - rss100) // 1024} MiB")
    env.check(p.running(), "the client ended")
