"""The frameless window's resize border: a press near an edge resizes the
window from that edge; a press inside a drag region still moves it."""

import os
import threading

from harness.scenario import scenario
from harness.server import Response
from scenarios._common import log, wait_until

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SPLASH_CANVAS = (0xf6, 0xf5, 0xfb)


def drag(d, x, y, dx, dy, steps=4):
    """Press the primary button at (x, y) on the screen, move by (dx, dy) in
    steps, release."""
    d.xdotool("mousemove", x, y)
    d.xdotool("sleep", "0.2", "mousedown", 1, "sleep", "0.3")
    for i in range(1, steps + 1):
        d.xdotool("mousemove", x + dx * i // steps, y + dy * i // steps, "sleep", "0.1")
    d.xdotool("sleep", "0.2", "mouseup", 1, "sleep", "0.3")


@scenario(timeout=60, needs="client")
def frameless_window_resizes_from_its_edges(env):
    """While the splash shows (frameless window): dragging the bottom-right
    corner by (+200, +100) grows the window by that much, its place kept;
    dragging the left edge widens it to the left; dragging inside the
    splash's drag region moves the window and keeps its size."""
    release = threading.Event()
    with open(os.path.join(HERE, "pages", "velmoria.com", "index.html"), "rb") as f:
        home = f.read()

    def held_home(req):  # the splash stays until the service answers
        release.wait(40)
        return Response(200, home)
    env.server.route("/", held_home, host="velmoria.com")

    p = env.start_client()
    env.expect_request(timeout=30, what="GET / on velmoria.com", host="velmoria.com", path="/")
    window = env.display.wait_for_window(10, pid=p.pid)
    env.check(window is not None, "no window while the service loads")
    d = env.display
    env.check(d.frameless(window), "the window starts with a native frame")
    shown = wait_until(lambda: env.pixel(env.screenshot("splash", window), 10, 10) == SPLASH_CANVAS, 10, 0.2)
    env.check(shown, "the splash page does not show")
    env.sleep(0.5)

    g = d.geometry(window)
    log("start:", g)
    drag(d, g["x"] + g["width"] - 1, g["y"] + g["height"] - 1, 200, 100)
    grown = wait_until(lambda: (lambda n: (n["x"], n["y"], n["width"], n["height"]) ==
                                (g["x"], g["y"], g["width"] + 200, g["height"] + 100))(d.geometry(window)), 5)
    env.check(grown, f"bottom-right corner drag: {g} -> {d.geometry(window)}, want 200x100 larger in place")

    g = d.geometry(window)
    drag(d, g["x"] + 2, g["y"] + g["height"] // 2, -80, 0)
    widened = wait_until(lambda: (lambda n: (n["x"], n["y"], n["width"], n["height"]) ==
                                  (g["x"] - 80, g["y"], g["width"] + 80, g["height"]))(d.geometry(window)), 5)
    env.check(widened, f"left edge drag: {g} -> {d.geometry(window)}, want 80 wider to the left")

    g = d.geometry(window)
    drag(d, g["x"] + g["width"] // 3, g["y"] + 60, -100, -50)
    moved = wait_until(lambda: (lambda n: (n["x"], n["y"], n["width"], n["height"]) ==
                                (g["x"] - 100, g["y"] - 50, g["width"], g["height"]))(d.geometry(window)), 5)
    env.check(moved, f"drag in the splash's drag region: {g} -> {d.geometry(window)}, want moved by (-100, -50)")
    release.set()
    env.check(p.running(), f"client exited early ({p.returncode})")
