"""A second start while the client runs: it hands its command line over and
exits 0; the running copy brings its window back and loads a link."""

import time

from harness import procs
from harness.scenario import scenario
from scenarios._common import UA_SUFFIX, log, serve_rooms, start_main, wait_until
from scenarios.client_start import hold_service_home


def cover(env):
    """An ordinary window over the client's window, so that raising shows."""
    p = env.start(["xmessage", "-geometry", "1700x1000+0+0", "a window on top"], name="xmessage")
    w = env.display.wait_for_window(10, pid=None, name="^xmessage$")
    env.check(w is not None, "the covering window did not appear")
    return p, w


def second_start(env, *args, name="velmoria-second", first=None):
    """Runs a second copy to its end; checks that it exits 0, opens no window
    while it runs, and returns the seconds it took. `first`: the first copy,
    when it may still be opening its own window meanwhile."""
    before = set(env.display.client_list())
    p = env.start_client(*args, name=name)
    deadline = time.monotonic() + 10
    while p.running() and time.monotonic() < deadline:
        env.check(not env.display.windows(pid=p.pid, only_visible=False),
                  f"the second copy {args} opened a window")
        env.sleep(0.02)
    rc, ended = p.wait_exit(max(0.0, deadline - time.monotonic()))
    if rc is None:
        p.stop()
        env.fail(f"the second copy {args} still runs after 10s")
    env.check(rc == 0, f"the second copy {args} exited with status {rc}")
    new = set(env.display.client_list()) - before
    if first is not None:
        new -= set(env.display.windows(pid=first.pid, only_visible=False))
    env.check(not new, f"new windows after the second start: {new}")
    return ended - p.spawn_time


def check_raised(env, window, what):
    d = env.display
    env.check(wait_until(lambda: not d.iconic(window), 5),
              f"{what}: the main window is still minimised (WM_STATE {d.prop(window, 'WM_STATE')}, "
              f"_NET_WM_STATE {d.wm_state(window)})")
    env.check(wait_until(lambda: d.stacking() and d.stacking()[-1] == window, 5),
              f"{what}: the main window is not on top (stacking {d.stacking()}, main {window})")
    env.check(wait_until(lambda: d.active_window() == window, 5),
              f"{what}: the main window does not have the focus (active {d.active_window()}, main {window})")


@scenario(timeout=60, needs="client")
def second_start_with_link_while_minimised(env):
    """Main window minimised under another window; a second start with
    velmoria://room/xyz exits 0 without a window; the main window is restored,
    raised, focused and loads /room/xyz."""
    serve_rooms(env)
    p, window, _ = start_main(env, page="service-home")
    cover(env)
    env.display.minimize(window)
    env.check(wait_until(lambda: env.display.iconic(window), 5), "xdotool could not minimise the main window")
    after = time.monotonic()
    seconds = second_start(env, "velmoria://room/xyz")
    log(f"second start took {seconds:.3f}s")
    req = env.expect_request(timeout=15, what="/room/xyz", host="velmoria.com", path="/room/xyz",
                             mono=lambda m: m >= after)
    env.check(req.query == "", f"query {req.query!r}")
    env.expect_loaded(15, href="https://velmoria.com/room/xyz", after=after)
    check_raised(env, window, "after velmoria://room/xyz")
    env.check(p.running(), "the first copy ended")
    env.check(env.display.windows(pid=p.pid) == [window], f"windows of the first copy: {env.display.windows(pid=p.pid)}")


@scenario(timeout=90, needs="client")
def second_start_without_a_mapped_link_only_raises(env):
    """Second starts with links that map to nothing, or with two arguments:
    the main window comes back to the front and loads nothing."""
    serve_rooms(env)
    p, window, _ = start_main(env, page="service-home")
    cover(env)
    cases = [
        ("velmoria://\\\\evil.example/x",),        # not a URL: a backslash in the host
        ("velmoria:\\\\evil.example/x",),          # resolves to //evil.example/x
        ("velmoria:https://other.example/x",),    # an absolute URL of its own
        ("velmoria://room/two", "second"),        # two arguments
        (),                                       # none
    ]
    for args in cases:
        env.display.minimize(window)
        env.check(wait_until(lambda: env.display.iconic(window), 5), "could not minimise the main window")
        after = time.monotonic()
        second_start(env, *args)
        check_raised(env, window, f"second start {args}")
        env.sleep(1.0)  # a load would have been asked for by now
        docs = [f"{r.host}{r.url_path}" for r in env.page_requests(after=after)]
        env.check(not docs, f"second start {args} loaded {docs}")
        here = env.page_value("service-home", "return location.href")
        env.check(here == "https://velmoria.com/", f"second start {args}: the main window moved to {here}")
    env.check(not env.opened_urls(), f"URLs handed out: {env.opened_urls()}")


@scenario(timeout=90, needs="client")
def ten_copies_at_once(env):
    """Ten copies started together, each with its own link: one window, nine
    exit 0, and the window ends on one of the links."""
    serve_rooms(env)
    links = [f"velmoria://room/burst-{i}" for i in range(10)]
    procs = [env.start_client(link, name=f"velmoria-{i}") for i, link in enumerate(links)]
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and sum(p.running() for p in procs) > 1:
        env.sleep(0.1)
    running = [p for p in procs if p.running()]
    statuses = {p.name: p.returncode for p in procs if not p.running()}
    env.check(len(running) == 1, f"{len(running)} copies still run after 30s; exit statuses {statuses}")
    env.check(all(rc == 0 for rc in statuses.values()), f"exit statuses {statuses}")
    first = running[0]
    window = env.display.wait_for_window(15, pid=first.pid)
    env.check(window is not None, "no window")
    paths = {f"/room/burst-{i}" for i in range(10)}
    env.expect_loaded(20, href=lambda h: h.replace("https://velmoria.com", "") in paths)

    # Let the burst settle: no new page asked for during two seconds.
    def settled():
        reqs = env.page_requests()
        return reqs and time.monotonic() - reqs[-1]["mono"] > 2.0
    env.check(wait_until(settled, 20), "page loads do not settle")
    env.check(len(env.display.client_list()) == 1, f"windows: {env.display.client_list()}")
    env.check(env.display.windows(pid=first.pid) == [window], "the first copy has more than one window")
    docs = [r.url_path for r in env.page_requests()]
    log(f"pages asked for: {docs}; survivor {first.name}")
    env.check(all(d in paths for d in docs), f"pages other than the links were loaded: {docs}")
    last = [r["value"] for r in env.server.reports()
            if isinstance(r["value"], dict) and r["value"].get("event") == "loaded"][-1]
    channel = last["href"].replace("https://velmoria.com", "")
    here = env.page_value(channel, "return location.pathname")
    env.check(here in paths, f"the window ends on {here}, not on one of the links")
    env.check(here == docs[-1], f"the window shows {here} but the last page asked for was {docs[-1]}")


@scenario(timeout=90, needs="client")
def second_start_with_link_during_start_up(env):
    """A second start with velmoria://room/x handed over while the first
    copy is still making its window or shows its splash page (the service's
    first answer is held, so no service page is on screen yet): the window
    ends on /room/x, whose request carries the product token, and the start
    address loaded by the engine set-up does not take its place, neither
    while the first answer is held nor once it comes."""
    serve_rooms(env)
    release = hold_service_home(env, 30)

    try:
        p = env.start_client()
        # The engine's first process is started by the main window's
        # creation: from here on the hand-over reaches a copy whose window
        # is being made (or shows its splash page).
        env.check(wait_until(lambda: len(procs.descendants(p.pid)) > 1, 15, interval=0.01),
                  "the first copy started no engine process")
        made = time.monotonic()
        home_before = bool(env.server.requests(host="velmoria.com", path="/"))
        seconds = second_start(env, "velmoria://room/x", first=p)
        log(f"engine process seen {made - p.spawn_time:.3f}s after the start; second start took {seconds:.3f}s; "
            f"home asked for before the hand-over: {home_before}")
        env.check(not env.server.reports(), f"a page of the service reported before the hand-over: "
                                            f"{[r['value'] for r in env.server.reports()]}")

        req = env.expect_request(timeout=20, what="/room/x", host="velmoria.com", path="/room/x")
        env.check(req.user_agent.endswith(UA_SUFFIX),
                  f"the request for /room/x has no product token: User-Agent {req.user_agent!r}")
        env.expect_loaded(20, href="https://velmoria.com/room/x")
        # Whatever the engine set-up asked for is answered now: it must not
        # take the link's place.
        release.set()
        env.sleep(2.0)
        docs = [f"{r.url_path} at {r['mono'] - p.spawn_time:.3f}s" for r in env.page_requests(host="velmoria.com")]
        log(f"pages asked for: {docs}")
        later = [r.url_path for r in env.page_requests(host="velmoria.com", after=req["mono"] + 1e-6)]
        env.check(not later, f"pages asked for after /room/x: {later}")
        here = env.page_value("/room/x", "return location.href")
        env.check(here == "https://velmoria.com/room/x", f"the main window ends on {here}")
        env.check(p.running(), f"the first copy ended ({p.returncode})")
    finally:
        release.set()
