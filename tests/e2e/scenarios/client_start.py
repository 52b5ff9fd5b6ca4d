"""Starting the client: the splash page, the first load of the service, and
the deep link given on the command line."""

import os
import threading

from harness.scenario import scenario
from harness.server import Response
from scenarios._common import (UA_SUFFIX, first_document_request, log, serve_rooms, start_main,
                               stop_client, wait_until)

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SPLASH_CANVAS = (0xf6, 0xf5, 0xfb)  # the splash page's light canvas



def hold_service_home(env, most):
    """The service's home page is answered only once the returned event is
    set (or after `most` seconds): the splash page stays until then."""
    release = threading.Event()
    with open(os.path.join(HERE, "pages", "velmoria.com", "index.html"), "rb") as f:
        home = f.read()

    def held_home(req):
        release.wait(most)
        return Response(200, home)
    env.server.route("/", held_home, host="velmoria.com")
    return release

@scenario(timeout=60, needs="client")
def start_without_arguments(env):
    """No arguments: the frameless 1280x800 window shows the splash page, then
    the service home is requested exactly once, with the client's product
    token at the end of the User-Agent."""
    release = hold_service_home(env, 20)

    p = env.start_client()
    req = env.expect_request(timeout=30, what="GET / on velmoria.com", host="velmoria.com", path="/")
    window = env.display.wait_for_window(10, pid=p.pid)
    env.check(window is not None, "no window while the service loads")
    d = env.display
    geo = d.geometry(window)
    env.check((geo["width"], geo["height"]) == (1280, 800), f"window is not 1280x800: {geo}")
    env.check(d.frameless(window), f"the window starts with a native frame: motif {d.motif_decorations(window)}, "
                                   f"extents {d.frame_extents(window)}")
    env.check(d.title(window) == "Velmoria", f"window title {d.title(window)!r}")
    # The splash page: its canvas fills the window while GET / is held, the
    # mark in the middle.
    # The window's background has the canvas colour too, so wait for the
    # mark as well: the page is painted a moment after the window shows.
    shot, canvas = None, False
    for _ in range(30):
        shot = env.screenshot("splash", window)
        canvas = env.pixel(shot, 10, 10) == SPLASH_CANVAS and env.pixel(shot, 1270, 790) == SPLASH_CANVAS
        if canvas and env.pixel(shot, 640, 400) != SPLASH_CANVAS:
            break
        env.sleep(0.2)
    env.check(canvas, f"the window does not show the splash page while the service loads (pixel {env.pixel(shot, 10, 10)})")
    env.check(env.pixel(shot, 640, 400) != SPLASH_CANVAS, "the splash page shows no mark in the middle")
    release.set()

    env.check(req.user_agent.endswith(UA_SUFFIX) and not req.user_agent.endswith(" " + UA_SUFFIX),
              f"User-Agent does not end with one space and the product token: {req.user_agent!r}")
    env.check(req.user_agent.count("VelmoriaDesktop") == 1, f"token appears more than once: {req.user_agent!r}")
    env.expect_report(timeout=30, what="service page load",
                      predicate=lambda v: isinstance(v, dict) and v.get("page") == "service-home")
    env.sleep(1.0)  # a second load would come now
    homes = env.server.requests(host="velmoria.com", path="/")
    env.check(len(homes) == 1, f"GET / requested {len(homes)} times")
    env.check(p.running(), f"client exited early ({p.returncode})")


@scenario(timeout=60, needs="client")
def start_with_deep_link(env):
    """A velmoria link as the only argument (in small or capital letters):
    the first page the service is asked for is the link's page."""
    serve_rooms(env)
    for link in ("velmoria://room/abc?x=1", "VELMORIA://room/abc?x=1"):
        after = env.server.requests()[-1]["mono"] if env.server.requests() else 0.0
        p = env.start_client(link)
        req = first_document_request(env, after=after + 1e-6)
        env.check(req.url_path == "/room/abc?x=1", f"{link}: first service request was {req.url_path}")
        env.check(req.user_agent.endswith(UA_SUFFIX), f"{link}: User-Agent {req.user_agent!r}")
        env.expect_loaded(20, href="https://velmoria.com/room/abc?x=1", after=after + 1e-6)
        rc = stop_client(env, p)
        env.check(rc == 0, f"{link}: exit status {rc} after SIGTERM")
        log(f"{link}: first request {req.url_path}")


@scenario(timeout=60, needs="client")
def start_with_other_arguments(env):
    """A link with a second argument, or an https address as the argument:
    not taken; the service home is loaded."""
    serve_rooms(env)
    for args in (("velmoria://room/abc?x=1", "second"), ("https://velmoria.com/room/abc",)):
        after = env.server.requests()[-1]["mono"] if env.server.requests() else 0.0
        p = env.start_client(*args)
        req = first_document_request(env, after=after + 1e-6)
        env.check(req.url_path == "/", f"{args}: first service request was {req.url_path}, want /")
        env.expect_loaded(20, page="service-home", after=after + 1e-6)
        env.sleep(0.5)
        docs = [r.url_path for r in env.page_requests(after=after + 1e-6)]
        env.check(docs == ["/"], f"{args}: pages requested {docs}")
        rc = stop_client(env, p)
        env.check(rc == 0, f"{args}: exit status {rc} after SIGTERM")
