"""The main window's native frame follows the page: off for service pages with
data-desktop, on for others; an untrusted page cannot take it away."""

import time

from harness.scenario import scenario
from scenarios._common import refusal, screenshot_showing, start_main, wait_frame


@scenario(timeout=60, needs="client")
def frame_follows_the_service_page_marker(env):
    """data-desktop: frameless; a service page without it: framed; and back."""
    p, window, _ = start_main(env, "velmoria://desktop.html", page="desktop")
    wait_frame(env, window, framed=False, what="service page with data-desktop")
    screenshot_showing(env, "frameless-service-page", window, {(700, 18): "#6a4ee0", (20, 300): "#f6f5fb"},
                       what="the service page's own title bar")
    for page, framed in (("plain", True), ("desktop", False), ("plain", True)):
        current = "desktop" if page == "plain" else "plain"
        after = time.monotonic()
        env.server.control(current, f"location.href = '/{page}.html';")
        env.expect_loaded(15, page=page, after=after)
        wait_frame(env, window, framed=framed, what=f"{page}.html")
    geo = env.display.geometry(window)
    env.check((geo["width"], geo["height"]) == (1280, 800), f"the frame changed the page's size: {geo}")


@scenario(timeout=60, needs="client")
def untrusted_page_cannot_remove_the_frame(env):
    """other.example, reached from a frameless service page, gets the frame;
    its setDecorations(false) is refused and the frame stays."""
    p, window, _ = start_main(env, "velmoria://desktop.html", page="desktop")
    wait_frame(env, window, framed=False, what="service page with data-desktop")
    after = time.monotonic()
    env.server.control("desktop", "location.href = 'https://other.example/untrusted.html';")
    env.expect_loaded(15, page="untrusted", after=after)
    wait_frame(env, window, framed=True, what="other.example")
    ok, error = env.run_in_page("untrusted",
                                "return await window.velmoriaDesktop.window.getCurrentWindow().setDecorations(false);")
    env.check(not ok and error == refusal("plugin:window|set_decorations"), f"setDecorations(false): {ok} {error!r}")
    env.sleep(0.5)
    env.check(env.display.framed(window), "the frame went away")
