"""Nothing leaves a person stuck: a server error gets the offline page, full
screen always has a way out and is not remembered, the end of the main
window ends the program, a second start raises the window with the
launcher's identity, and a second start that comes early is not lost."""

import json
import os
import signal
import time

from harness.scenario import scenario
from scenarios._common import log, serve_rooms, start_main, stop_client, wait_until
from scenarios.offline import click_retry, offline_shown
from scenarios.second_start import check_raised, cover

FULLSCREEN = "_NET_WM_STATE_FULLSCREEN"


def report_page(name, text):
    return (f'<!doctype html><html data-page="{name}"><head><meta charset="utf-8">'
            f'<script src="/report.js"></script><script src="/control.js"></script></head>'
            f'<body><h1>{text}</h1></body></html>').encode()


@scenario(timeout=90, needs="client")
def server_error_gets_the_offline_page(env):
    """A service page answered with 502 or 503 is a failed load: the offline
    page replaces it before it runs (its scripts are never asked for, it
    never reports its load), and its retry asks for that address again. A
    404 page is the service's own answer and stays."""
    for status in (502, 503):
        path = f"/busy{status}"
        env.server.route(path, host="velmoria.com", status=status,
                         body=report_page(f"busy{status}", f"raw {status} body"))
        p = env.start_client(f"velmoria:/{path}", name=f"velmoria-{status}")
        window = env.display.wait_for_window(15, pid=p.pid)
        env.check(window is not None, f"{status}: no window")
        env.expect_request(timeout=15, what=f"{path}", host="velmoria.com", path=path,
                           mono=lambda m: m >= p.spawn_time)
        offline_shown(env, window, f"server-error-{status}")
        # The offline page is the window's page now: whatever the error body
        # would have done, it did before this.
        scripts = [r["path"] for r in env.server.requests(host="velmoria.com", mono=lambda m: m >= p.spawn_time,
                                                           path=lambda q: q in ("/report.js", "/control.js"))]
        env.check(not scripts, f"{status}: the error body ran, its scripts were asked for: {scripts}")
        ran = [x["value"] for x in env.server.reports() if x["mono"] >= p.spawn_time
               and isinstance(x["value"], dict) and x["value"].get("page") == f"busy{status}"]
        env.check(not ran, f"{status}: the error body ran: {ran}")
        env.server.route(path, host="velmoria.com", body=report_page(f"busy{status}", "back"))
        after = click_retry(env, window, f"server-error-{status}-retry")
        env.expect_loaded(15, href=f"https://velmoria.com{path}", after=after)
        env.check(stop_client(env, p) == 0, f"{status}: exit status")

    # The page reports its load from its own scripts: it has committed and
    # run, past the point where a failed load is put aside.
    env.server.route("/missing", host="velmoria.com", status=404, body=report_page("missing", "not here"))
    p, window, loaded = start_main(env, "velmoria://missing", page="missing", name="velmoria-404")
    href = env.page_value("missing", "return location.href")
    env.check(href == "https://velmoria.com/missing", f"404: the page went away (now {href})")
    env.check(stop_client(env, p) == 0, "404: exit status")


@scenario(timeout=120, needs="client")
def server_error_boundaries(env):
    """The edges of the rule: 500 and 599 give the offline page; 499 and 600
    are the site's own answer and stay."""
    for status, offline in ((500, True), (599, True), (499, False), (600, False)):
        path = f"/edge{status}"
        env.server.route(path, host="velmoria.com", status=status,
                         body=report_page(f"edge{status}", f"raw {status} body"))
        p = env.start_client(f"velmoria:/{path}", name=f"velmoria-{status}")
        if offline:
            window = env.display.wait_for_window(15, pid=p.pid)
            env.check(window is not None, f"{status}: no window")
            offline_shown(env, window, f"edge-{status}")
        else:
            env.expect_loaded(20, page=f"edge{status}", after=p.spawn_time)
            env.sleep(1.5)
            href = env.page_value(f"edge{status}", "return location.href")
            env.check(href == f"https://velmoria.com{path}", f"{status}: the page went away (now {href})")
        env.check(stop_client(env, p) == 0, f"{status}: exit status")


def wait_fullscreen(env, window, on, what):
    d = env.display
    ok = wait_until(lambda: (FULLSCREEN in d.wm_state(window)) == on, 10)
    env.check(ok, f"{what}: expected the window {'in' if on else 'out of'} full screen; "
                  f"_NET_WM_STATE {d.wm_state(window)}")


@scenario(timeout=60, needs="client")
def page_fullscreen_is_not_remembered(env):
    """A page's requestFullscreen makes the window full screen; quitting in it
    saves the geometry from before with full screen off."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    before = env.display.geometry(window)
    env.page_value("plain", """document.body.addEventListener('click',
        () => document.documentElement.requestFullscreen()); return true;""")
    env.display.click(window, 400, 300)
    wait_fullscreen(env, window, True, "after requestFullscreen")
    env.check(wait_until(lambda: env.page_value("plain", "return !!document.fullscreenElement"), 5),
              "the page holds no DOM full screen")
    env.check(stop_client(env, p) == 0, "exit status")
    main = env.read_state().get("main")
    env.check(main is not None, "no record for the main window")
    log(f"before {before}, saved {main}")
    env.check(main["fullscreen"] is False, f"the page's full screen was saved: {main}")
    env.check((main["width"], main["height"]) == (before["width"], before["height"]),
              f"saved size {main['width']}x{main['height']}, the window was {before['width']}x{before['height']}")


@scenario(timeout=90, needs="client")
def remembered_fullscreen_has_a_way_out(env):
    """A window that starts full screen from its saved state (no page holds
    full screen) leaves it with Esc, and with F11."""
    record = {"width": 1280, "height": 800, "x": 100, "y": 80, "prev_x": 100, "prev_y": 80,
              "maximized": False, "visible": True, "decorated": True, "fullscreen": True}
    for key in ("Escape", "F11"):
        os.makedirs(os.path.dirname(env.state_file), exist_ok=True)
        with open(env.state_file, "w") as f:
            f.write(json.dumps({"main": record}, indent=2))
        p, window, _ = start_main(env, "velmoria://plain.html", page="plain", name=f"velmoria-{key}")
        wait_fullscreen(env, window, True, f"{key}: restored")
        env.display.xdotool("windowactivate", "--sync", str(window))
        env.display.xdotool("key", key)
        wait_fullscreen(env, window, False, f"after {key}")
        env.check(stop_client(env, p) == 0, f"{key}: exit status")
        env.check(env.read_state()["main"]["fullscreen"] is False, f"{key}: full screen saved again")


@scenario(timeout=60, needs="client")
def closed_main_window_ends_the_program(env):
    """A service page opened two hidden pop-ups and never sent one anywhere;
    a third sends itself to an address 2 s after the main window closed.
    Closing the main window: that address is handed out within the grace,
    and the program ends with status 0 soon after (the blank pop-ups' own
    30 s lifetime is not waited for)."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    got = env.page_value("plain", """const a = window.open(), b = window.open(), c = window.open();
        c.document.write('<script>setTimeout(() => { location = "https://other.example/late"; }, 2000)<\\/script>');
        return !!a && !!b && !!c;""")
    env.check(got is True, "window.open() gave no pop-up")
    env.server.control("plain", "window.velmoriaDesktop.window.getCurrentWindow().close();")
    closed = time.monotonic()
    rc = p.wait(20)
    env.check(rc is not None, "the program still runs 20 s after its main window closed")
    log(f"ended {time.monotonic() - closed:.1f}s after the close")
    env.check(rc == 0, f"exit status {rc}")
    env.check("https://other.example/late" in env.opened_urls(),
              f"the pop-up's address within the grace was not handed out: {env.opened_urls()}")


@scenario(timeout=60, needs="client")
def second_start_raises_with_the_launchers_identity(env):
    """Minimised main window; a second start launched with a startup id (or
    an activation token): the window is restored, on top and focused, and
    presented with that identity (its _NET_STARTUP_ID)."""
    p, window, _ = start_main(env, page="service-home")
    cover(env)
    for variable, token in (("DESKTOP_STARTUP_ID", "e2e-launcher-1_TIME0"),
                            ("XDG_ACTIVATION_TOKEN", "e2e-activation-2")):
        env.display.minimize(window)
        env.check(wait_until(lambda: env.display.iconic(window), 5), "could not minimise the main window")
        q = env.start_client(name=f"velmoria-{variable}", extra_env={variable: token})
        rc = q.wait(10)
        env.check(rc == 0, f"{variable}: the second copy exited with {rc}")
        check_raised(env, window, variable)
        seen = wait_until(lambda: env.display.prop(window, "_NET_STARTUP_ID") == json.dumps(token), 5)
        env.check(seen, f"{variable}: _NET_STARTUP_ID is {env.display.prop(window, '_NET_STARTUP_ID')}, "
                        f"want {token!r}")
    env.check(stop_client(env, p) == 0, "exit status")


def lock_held(lock_path):
    """True once some process holds a lock on the file (by /proc/locks)."""
    try:
        inode = os.stat(lock_path).st_ino
    except FileNotFoundError:
        return False
    with open("/proc/locks") as f:
        return any(line.split()[5].endswith(f":{inode}") for line in f if len(line.split()) > 5)


def child_of(pid):
    """The first child process of `pid`, or None."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = f.read().split()
    except FileNotFoundError:
        return None
    return int(children[0]) if children else None


@scenario(timeout=60, needs="client")
def early_second_start_is_not_lost(env):
    """A cold start: the client module takes 3 s to open (strace delays that
    one open). A second start with a link made just after the first copy
    took its lock, in that gap: it waits rather than giving up after its
    second of tries, and the link is loaded once the first copy is up."""
    serve_rooms(env)
    lock_path = os.path.join(env.environ["XDG_RUNTIME_DIR"], "com.velmoria.desktop-sim")
    # The engine's own client module (the front loads only that one).
    module = os.path.join(os.path.dirname(env.client), f"libvelmoria-client-{env.engine}.so")
    env.check(os.path.exists(module), f"no client module beside the client: {module}")
    p = env.start(["strace", "-o", "/dev/null", "-P", module,
                   "-e", "inject=openat:delay_enter=3000000", env.client], name="velmoria-cold")
    env.check(wait_until(lambda: lock_held(lock_path), 10, interval=0.005), "the first copy took no lock")
    q = env.start_client("velmoria://room/early", name="velmoria-early")
    rc = q.wait(15)
    env.check(rc == 0, f"the early second copy exited with {rc}")
    env.expect_loaded(30, href="https://velmoria.com/room/early", after=p.spawn_time)
    client = child_of(p.pid)
    env.check(client is not None, "no client process under strace")
    os.kill(client, signal.SIGTERM)
    env.check(p.wait(15) == 0, "exit status")
