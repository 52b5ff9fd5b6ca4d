"""A start that cannot run the engine says so and fails, and the engine's
death in the middle of a session is recovered from."""

import json
import os
import signal
import time

from harness import engines, procs
from harness.env import APP_IDENTIFIER
from harness.scenario import scenario
from scenarios._common import log, read_state_text, serve_rooms, start_main, wait_until
from scenarios.faults_and_load import kill_web_processes, killed_into_the_offline_page
from scenarios.offline import offline_shown
from scenarios.second_start import second_start

SETUP_FAILURE = "Failed to setup app: "
# Read by Debian's launcher (it sources every file of the harness's private
# /etc/chromium.d): a fault of the browser's start, chosen per program by
# E2E_ENGINE_FAULT, so the harness's own browsers are untouched.
FAULT_FILE = os.path.join(engines.CHROMIUM_D, "zz-e2e-start-fault")
FAULT_SCRIPT = """# The end-to-end harness's start-up faults (its private copy of this folder).
case "${E2E_ENGINE_FAULT:-}" in
  crash) kill -SEGV $$ ;;
  missing-library) export LD_LIBRARY_PATH="$E2E_BROKEN_LIBRARIES" ;;
  pipe) exec 4>/dev/null ;;
esac
# A fault that starts once the flag file exists (a browser that can no longer start).
if [ -n "${E2E_ENGINE_FAULT_FLAG:-}" ] && [ -e "$E2E_ENGINE_FAULT_FLAG" ]; then kill -SEGV $$; fi
"""


def install_faults():
    with open(FAULT_FILE, "w") as f:
        f.write(FAULT_SCRIPT)


def folders(root):
    out = set()
    for top, dirs, _ in os.walk(root):
        for d in dirs:
            out.add(os.path.join(top, d))
    return out


def own_folder(env, path):
    """The program's own folders: its data (profile) and configuration
    folders and its instance folders in the runtime folder."""
    s = env.session
    owned = [os.path.join(s.data, APP_IDENTIFIER), os.path.join(s.config, APP_IDENTIFIER)]
    if path.startswith(s.runtime + os.sep) and os.path.basename(path).startswith(APP_IDENTIFIER):
        return True
    return any(path == o or path.startswith(o + os.sep) for o in owned)


def failed_start(env, what, want, extra_env=None, unset=(), timeout=30):
    """Runs the client to its end; checks its failure status, its one setup
    failure line (containing each of `want`), no window state and no new
    folder outside the program's own."""
    roots = [env.session.root]
    before = set().union(*(folders(r) for r in roots))
    environ = dict(env.environ)
    environ.update(extra_env or {})
    for name in unset:
        environ.pop(name, None)
    name = "velmoria-" + what.replace(" ", "-")
    p = env.start([env.client], name=name, env=environ)
    rc = p.wait(timeout)
    if rc is None:
        p.stop()
        env.fail(f"{what}: the client still runs {timeout}s later")
    seconds = time.monotonic() - p.spawn_time
    lines = [line for line in p.log_text().splitlines() if line.strip()]
    log(f"{what}: status {rc} after {seconds:.1f}s; output {lines}")
    env.check(rc == 1, f"{what}: exit status {rc}, want 1")
    failures = [line for line in lines if SETUP_FAILURE in line or "error while running" in line]
    env.check(len(failures) == 1, f"{what}: want one start failure line, got {lines}")
    if env.engine == "chromium":
        env.check(failures and failures[0].startswith(SETUP_FAILURE), f"{what}: {failures}")
    for part in want:
        env.check(failures and part in failures[0], f"{what}: {part!r} not in {failures}")
    env.check(not os.path.exists(env.state_file), f"{what}: a window state was written: {env.state_file}")
    made = sorted(d for d in set().union(*(folders(r) for r in roots)) - before if not own_folder(env, d))
    env.check(not made, f"{what}: folders made outside the program's own: {made[:10]}")


@scenario(timeout=90, needs="client")
def start_without_a_display_says_so(env):
    """Neither DISPLAY nor WAYLAND_DISPLAY, and an X display nobody serves:
    the start fails with one line that names the variable, status 1, no
    window state, no folder outside the program's own."""
    failed_start(env, "no display", ["neither WAYLAND_DISPLAY nor DISPLAY is set"],
                 unset=("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND"))
    # A number with no socket and no lock on this machine: the X sockets'
    # folder is the machine's, where other X servers may run.
    unserved = next(n for n in range(177, 999) if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                    and not os.path.exists(f"/tmp/.X{n}-lock"))
    failed_start(env, "a display nobody serves", [f"the X display :{unserved} (DISPLAY)"],
                 extra_env={"DISPLAY": f":{unserved}"}, unset=("WAYLAND_DISPLAY",))


@scenario(timeout=150, needs="client")
def engine_that_cannot_start_says_so(env):
    """The browser's start fails: its profile held by another browser, a
    crash, a missing library, its pipe's far end closed before its first
    answer (the browser itself runs on without it). Each
    start fails with the setup failure line and its reason, status 1, no
    window state, no folder outside the program's own."""
    install_faults()
    broken = os.path.join(env.work, "broken-libraries")
    os.makedirs(broken, exist_ok=True)
    open(os.path.join(broken, "libnss3.so"), "wb").close()

    profile = os.path.join(env.session.data, APP_IDENTIFIER, "chromium")
    os.makedirs(profile, exist_ok=True)
    holder = env.start([env.chromium, "--headless", "--no-first-run", f"--user-data-dir={profile}",
                        *engines.chromium_switches(), "about:blank"], name="profile-holder")
    env.check(wait_until(lambda: os.path.islink(os.path.join(profile, "SingletonLock")), 20),
              "the other browser did not take the profile")
    failed_start(env, "profile in use", ["the engine ended during its start-up", "ProcessSingleton"])
    holder.stop()

    failed_start(env, "crash", ["signal 11"], extra_env={"E2E_ENGINE_FAULT": "crash"})
    failed_start(env, "missing library", ["exit status 127", "libnss3.so"],
                 extra_env={"E2E_ENGINE_FAULT": "missing-library", "E2E_BROKEN_LIBRARIES": broken})
    failed_start(env, "pipe closed", ["protocol pipe closed before its first answer"],
                 extra_env={"E2E_ENGINE_FAULT": "pipe"})


def browser_process(env, pid):
    """The client's engine process: Chromium's browser (the client's child
    on the protocol pipe)."""
    for p in procs.tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{p}/cmdline", "rb") as f:
                command = f.read()
        except (OSError, ValueError, IndexError):
            continue
        if parent == pid and b"--remote-debugging-pipe" in command:
            return p
    return None


def kill_engine(env, pid):
    """Ends the engine under the client with SIGKILL: Chromium's browser
    process, and on WebKitGTK (whose engine runs in the client) its web
    processes, the part of it that can die alone."""
    if env.engine == "chromium":
        victim = browser_process(env, pid)
        env.check(victim is not None, "the client has no browser process")
        os.kill(victim, signal.SIGKILL)
        return [victim]
    return kill_web_processes(env, pid)


def main_window(env, pid, timeout=20):
    window = env.display.wait_for_window(timeout, pid=pid)
    env.check(window is not None, "the client shows no window")
    return window


def placed(env, window, want):
    g = env.display.geometry(window)
    return g is not None and (g["x"], g["y"], g["width"], g["height"]) == want


@scenario(timeout=150, needs="client")
def engine_killed_mid_session_comes_back(env):
    """The engine killed under a service page the window was moved and
    resized on: the window comes back at that place and size on the same
    page, alone (the pop-up the page had opened is gone), and the page can
    open a pop-up again; killed again and SIGTERM at once, the program ends
    within 5 s with status 0, the window state holding that place and size."""
    p, window, _ = start_main(env, "velmoria://desktop.html?n=1", page="desktop")
    d = env.display
    d.xdotool("windowmove", "--sync", window, 210, 130)
    d.xdotool("windowsize", "--sync", window, 1000, 700)
    env.check(wait_until(lambda: placed(env, window, (210, 130, 1000, 700)), 5),
              f"xdotool could not move and resize the window: {d.geometry(window)}")
    env.sleep(1.5)  # the window's own report of its new place
    opened = env.page_value("desktop", "window.__popup = window.open(''); return !!window.__popup;")
    env.check(opened, "the page could not open a pop-up")

    after = time.monotonic()
    killed = kill_engine(env, p.pid)
    env.expect_loaded(40, page="desktop", href="https://velmoria.com/desktop.html?n=1", after=after,
                      what="the page after the engine was killed")
    env.check(p.running(), "the client ended with its engine")
    env.expect_control("desktop", timeout=10, after=after)
    window = main_window(env, p.pid)
    env.check(wait_until(lambda: placed(env, window, (210, 130, 1000, 700)), 10),
              f"the window came back elsewhere: {d.geometry(window)}")
    log(f"killed {killed}; back {time.monotonic() - after:.1f}s later at {d.geometry(window)}")
    env.check(len(d.windows(pid=p.pid)) == 1, f"windows after the restart: {d.windows(pid=p.pid)}")
    reopened = env.page_value("desktop", "return !!window.open('');")
    env.check(reopened, "the page could not open a pop-up after the restart")

    env.sleep(1)
    kill_engine(env, p.pid)
    t0 = time.monotonic()
    os.kill(p.pid, signal.SIGTERM)
    rc = p.wait(10)
    took = time.monotonic() - t0
    if rc is None:
        p.stop()
    log(f"SIGTERM during the restart: status {rc} after {took:.1f}s")
    env.check(rc is not None and took <= 5, f"the client still ran {took:.1f}s after SIGTERM")
    env.check(rc == 0, f"exit status after SIGTERM: {rc}")
    records = json.loads(read_state_text(env))
    main = records.get("main", {})
    got = tuple(main.get(k) for k in ("x", "y", "width", "height"))
    env.check(got == (210, 130, 1000, 700), f"saved place and size {got}, want (210, 130, 1000, 700)")


@scenario(timeout=120, needs="client")
def link_handed_over_while_the_engine_restarts(env):
    """The engine killed under a service page and a second start with a
    link at once, while it starts again: the window comes back on the
    link's page, not on the page it showed."""
    serve_rooms(env)
    p, window, _ = start_main(env, "velmoria://desktop.html?n=1", page="desktop")
    env.sleep(1)
    after = time.monotonic()
    kill_engine(env, p.pid)
    second_start(env, "velmoria://room/during-restart", first=p)
    env.expect_loaded(40, href="https://velmoria.com/room/during-restart", after=after,
                      what="the link's page after the restart")
    # Nothing takes the link's place later (the page shown before the kill).
    env.sleep(5)
    loads = [x["value"].get("href") for x in env.server.reports()
             if x["mono"] >= after and isinstance(x["value"], dict) and x["value"].get("event") == "loaded"]
    log(f"loads after the kill: {loads}")
    env.check(loads[-1] == "https://velmoria.com/room/during-restart", f"the link's page was replaced: {loads}")
    env.check(p.running() and len(env.display.windows(pid=p.pid)) == 1,
              f"windows after the restart: {env.display.windows(pid=p.pid)}")


@scenario(timeout=180, needs="client")
def engine_killed_three_times_gives_the_offline_page(env):
    """The engine killed three times in a row, each time soon after the page
    came back: the third end gives the offline page (the crash-loop rule),
    which stays, and the client keeps running."""
    p, _, _ = start_main(env, "velmoria://plain.html", page="plain")
    killed_into_the_offline_page(env, p, kill_engine, most=5, wait=15, pause=0.5,
                                 window_after=lambda: main_window(env, p.pid), channel="engine-loop-offline")


@scenario(timeout=120, needs="client")
def engine_that_cannot_start_again_ends_the_program(env):
    """The browser killed mid-session while it can no longer start (its
    launcher now crashes): after the crash-loop rule's three ends in a row
    and no window to be had, the client ends with status 1 and the setup
    failure line, naming the count and the last reason."""
    install_faults()
    flag = os.path.join(env.work, "engine-fault-on")
    p = env.start_client(extra_env={"E2E_ENGINE_FAULT_FLAG": flag})
    env.expect_loaded(30, page="service-home", after=p.spawn_time)
    main_window(env, p.pid)
    open(flag, "w").close()
    t0 = time.monotonic()
    kill_engine(env, p.pid)
    rc = p.wait(30)
    if rc is None:
        p.stop()
        env.fail("the client still runs 30 s after its engine could no longer start")
    lines = [line for line in p.log_text().splitlines() if SETUP_FAILURE in line]
    log(f"status {rc} {time.monotonic() - t0:.1f}s after the kill; {lines}")
    env.check(rc == 1, f"exit status {rc}, want 1")
    env.check(len(lines) == 1 and "3 times in a row" in lines[0] and "signal 11" in lines[0],
              f"want one failure line naming the loop and the crash: {lines}")
