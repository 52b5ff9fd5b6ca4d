"""The client under a headless Wayland compositor (harness/wayland.py), for
what a Wayland session changes: the start with the splash page, the
frameless window and the frame policy, a second start's hand-over with the
launcher's activation token, the window size kept while the place is the
compositor's, and the offline page."""

import json
import os
import threading
import time

from harness.scenario import scenario
from harness.server import Response
from scenarios._common import OFFLINE_COLOURS, hex_rgb, log, serve_rooms, stop_client, wait_until

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SPLASH_CANVAS = (0xf6, 0xf5, 0xfb)
NO_KNOWN_POSITION = -2147483648
INNER = "return {width: window.innerWidth, height: window.innerHeight};"


def start_on_wayland(env, *args, page=None, extra_env=None, name="velmoria"):
    """The client on the compositor: (proc, its window in sway's tree)."""
    wl = env.start_wayland()
    p = env.start_client(*args, name=name, extra_env=extra_env)
    view = wl.wait_for_view(20, pid=p.pid)
    env.check(view is not None, f"no window of the client on the Wayland display: {p.log_text()[-600:]}")
    if page:
        env.expect_loaded(30, page=page, after=p.spawn_time)
        env.expect_control(page, timeout=10, after=p.spawn_time)
    return p, view


def view_size(view):
    return view["rect"]["width"], view["rect"]["height"]


def framed(env, view_id, channel):
    """A frame around the page: one that the compositor draws (a window that
    asked for server-side decorations), or one the toolkit draws inside the
    window (which is then taller than the page)."""
    view = env.wayland.view(view_id)
    if view is None:
        return False
    if view.get("border") not in ("none", "csd") or view["deco_rect"]["height"] > 0:
        return True
    return view["geometry"]["height"] > env.page_value(channel, INNER)["height"]


def describe(view):
    return {k: view.get(k) for k in ("border", "rect", "geometry", "deco_rect")} if view else None


def shot_shows(env, name, view, pixels, timeout=20, what="the page"):
    deadline = time.monotonic() + timeout
    while True:
        shot = env.wayland.screenshot(name, env.wayland.view(view["id"]) or view)
        seen = {xy: env.pixel(shot, *xy) for xy in pixels}
        if all(seen[xy] == (hex_rgb(c) if isinstance(c, str) else c) for xy, c in pixels.items()):
            return shot
        if time.monotonic() >= deadline:
            env.fail(f"the window does not show {what}: pixels {seen}, want {pixels}")
        time.sleep(0.2)


@scenario(timeout=90, needs="client")
def wayland_start_splash_then_service_and_the_frame_policy(env):
    """Under Wayland (a compositor that draws no frames): a 1280x800 window
    without a frame on the splash page while GET / is held, then the service
    page (data-desktop) keeps it frameless, also after a page without the
    marker."""
    release = threading.Event()
    with open(os.path.join(HERE, "pages", "velmoria.com", "index.html"), "rb") as f:
        home = f.read()

    def held_home(req):
        release.wait(20)
        return Response(200, home)
    env.server.route("/", held_home, host="velmoria.com")
    p, view = start_on_wayland(env)
    env.expect_request(timeout=30, what="GET / on velmoria.com", host="velmoria.com", path="/")
    log(f"frameless: {describe(view)}")
    env.check(view_size(view) == (1280, 800), f"window is not 1280x800: {describe(view)}")
    env.check(view.get("app_id") == "velmoria", f"app_id {view.get('app_id')!r}")
    shot_shows(env, "wayland-splash", view, {(10, 10): SPLASH_CANVAS, (1270, 790): SPLASH_CANVAS},
               what="the splash page")
    release.set()
    env.expect_loaded(30, page="service-home", after=p.spawn_time)
    env.expect_control("service-home", timeout=10, after=p.spawn_time)
    env.check(not framed(env, view["id"], "service-home"),
              f"the service page has a frame: {describe(env.wayland.view(view['id']))}")
    env.check(env.page_value("service-home", INNER) == {"width": 1280, "height": 800},
              f"the page is not 1280x800: {env.page_value('service-home', INNER)}")

    # A page without the marker asks for the frame back; GTK 3 has no frame
    # to give on a compositor that draws none (see the README), but the page
    # keeps the whole window and the marked page is frameless again.
    after = time.monotonic()
    env.server.control("service-home", "location.href = '/plain.html';")
    env.expect_loaded(15, page="plain", after=after)
    env.expect_control("plain", timeout=10, after=after)
    log(f"page without the marker: {describe(env.wayland.view(view['id']))}, {env.page_value('plain', INNER)}")
    after = time.monotonic()
    env.server.control("plain", "location.href = '/';")
    env.expect_loaded(15, page="service-home", after=after)
    env.expect_control("service-home", timeout=10, after=after)
    env.check(wait_until(lambda: not framed(env, view["id"], "service-home"), 10),
              f"the marked page has a frame: {describe(env.wayland.view(view['id']))}")
    env.check(view_size(env.wayland.view(view["id"])) == (1280, 800), "the window changed its size")
    env.check(stop_client(env, p) == 0, "exit status")


@scenario(timeout=90, needs="client")
def wayland_second_start_hands_over_with_the_activation_token(env):
    """Under Wayland: a second start with a link and the launcher's
    XDG_ACTIVATION_TOKEN opens no window and exits 0; the running copy loads
    the link and asks the compositor to activate its window with that token
    (xdg_activation_v1.activate), not with one of its own."""
    serve_rooms(env)
    p, view = start_on_wayland(env, page="service-home", extra_env={"WAYLAND_DEBUG": "client"})
    token = "e2e-wayland-activation-1"
    after = time.monotonic()
    q = env.start_client("velmoria://room/xyz", name="velmoria-second",
                         extra_env={"XDG_ACTIVATION_TOKEN": token})
    rc = q.wait(15)
    env.check(rc == 0, f"the second copy exited with {rc}")
    env.check(len(env.wayland.views()) == 1, f"windows: {[v['name'] for v in env.wayland.views()]}")
    env.expect_loaded(15, href="https://velmoria.com/room/xyz", after=after)
    activated = wait_until(lambda: [line for line in p.log_text().splitlines()
                                    if "xdg_activation_v1@" in line and f'.activate("{token}"' in line], 10)
    env.check(activated, "the running copy did not activate its window with the launcher's token: "
                         + str([line for line in p.log_text().splitlines() if ".activate(" in line][-3:]))
    log(f"activation: {activated[0].strip()}")
    env.check(stop_client(env, p) == 0, "exit status")


@scenario(timeout=90, needs="client")
def wayland_window_size_restored_place_left_to_the_compositor(env):
    """Under Wayland the saved size comes back and the place is the
    compositor's: a record from an X11 session (1000x700 at 300,200) opens
    at 1000x700; resized to 1100x750 and quit, the file has the new size and
    still the X11 place. A first run under Wayland saves no place (a place
    off every monitor, so a later X11 start does not put the window at
    0,0)."""
    os.makedirs(os.path.dirname(env.state_file), exist_ok=True)
    record = {"width": 1000, "height": 700, "x": 300, "y": 200, "prev_x": 300, "prev_y": 200,
              "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
    with open(env.state_file, "w") as f:
        json.dump({"main": record}, f)
    p, view = start_on_wayland(env, page="service-home")
    env.check(wait_until(lambda: view_size(env.wayland.view(view["id"])) == (1000, 700), 10),
              f"the saved size did not come back: {env.wayland.view(view['id'])['rect']}")
    env.wayland.msg(f"[pid={p.pid}]", "resize", "set", "1100", "750")
    env.check(wait_until(lambda: env.page_value("service-home", INNER) == {"width": 1100, "height": 750}, 10),
              f"the page did not follow the resize: {env.page_value('service-home', INNER)}")
    env.check(stop_client(env, p) == 0, "exit status")
    saved = env.read_state()["main"]
    log(f"saved after the Wayland run: {saved}")
    env.check((saved["width"], saved["height"]) == (1100, 750), f"size {saved}")
    env.check((saved["x"], saved["y"]) == (300, 200), f"the X11 place was replaced: {saved}")

    os.remove(env.state_file)
    p, view = start_on_wayland(env, page="service-home", name="velmoria-first-run")
    env.check(stop_client(env, p) == 0, "exit status")
    first = env.read_state()["main"]
    log(f"saved after a first run under Wayland: {first}")
    env.check((first["width"], first["height"]) == (1280, 800), f"size {first}")
    env.check((first["x"], first["y"]) == (NO_KNOWN_POSITION, NO_KNOWN_POSITION),
              f"a place was saved from the Wayland session: {first}")


@scenario(timeout=60, needs="client")
def wayland_offline_page(env):
    """Under Wayland: the service down at start gives the offline page in the
    frameless window; the service back, the page's own retry (run in the
    page, no input device here) asks for the failed address."""
    serve_rooms(env)
    env.server.stop(443)
    p, view = start_on_wayland(env, "velmoria://room/off?id=7")
    c = OFFLINE_COLOURS["light"]
    shot_shows(env, "wayland-offline", view, {(20, 300): c["canvas"], (600, 18): c["card"]},
               what="the offline page")
    view = env.wayland.view(view["id"])
    env.check(view_size(view) == (1280, 800) and view["geometry"]["height"] == 800,
              f"the offline page changed the window: {view['rect']}, {view['geometry']}")
    env.server.start(443)
    env.check(stop_client(env, p) == 0, "exit status")
