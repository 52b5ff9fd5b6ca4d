"""The offline page: shown when a service page cannot be reached, with the
failed address in `to`; its retry button loads that address again."""

import time

from harness.scenario import scenario
from scenarios._common import (OFFLINE_COLOURS, hex_rgb, log, serve_rooms, start_main,
                               wait_frame, wait_until)

OFFLINE_PAGE = "velmoria-app://velmoria.localhost/offline.html"


def offline_shown(env, window, name, scheme="light", timeout=20):
    """Waits for the offline page in the window, its retry button drawn;
    returns the button's centre in window pixels."""
    c = OFFLINE_COLOURS[scheme]
    pixels = {(20, 300): c["canvas"], (600, 18): c["card"]}

    def showing(button):
        # One picture holds the whole page: the window's picture is taken
        # while the engine may still be drawing it, the old page's rows below
        # the new page's first ones (a page and its button come in one
        # picture, never from two).
        shot = env.screenshot(name, window)
        seen = {xy: env.pixel(shot, *xy) for xy in pixels}
        if any(seen[xy] != hex_rgb(colour) for xy, colour in pixels.items()):
            return None, seen
        if not button:
            return True, seen
        box = env.display.colour_box(shot, c["primary"])
        if box is None or box[3] < 24 or box[2] < 60:
            return None, {**seen, "retry button": box}
        return box, seen

    def wait_shown(button):
        deadline = time.monotonic() + timeout
        while True:
            box, seen = showing(button)
            if box is not None:
                return box
            if time.monotonic() >= deadline:
                env.fail(f"the window does not show the offline page ({scheme})"
                         + (f" with its retry button ({c['primary']}, not hovered)" if button else "")
                         + f": {seen}, want {pixels}")
            time.sleep(0.2)

    # The pointer away from the page: a button under it (after a click on the
    # same place) shows its hover colour.
    env.display.xdotool("mousemove", 1919, 1079)
    # The page, its button perhaps still hovered (see below).
    wait_shown(button=False)
    # Chromium gives a newly committed document the hover state of the last
    # place it saw the pointer in the window, also when the pointer has left
    # since (WebKitGTK too, when the window came up under the pointer): a
    # retry clicked where the new window now is leaves its button hovered.
    # A move over the page's plain canvas, once the page is there, and out
    # again tells the page where the pointer really is; the button is back
    # in its own colour once the page has drawn that, not at once.
    env.display.xdotool("mousemove", "--window", window, 20, 300)
    env.display.xdotool("mousemove", 1919, 1079)
    x, y, w, h = box = wait_shown(button=True)
    log(f"{name}: retry button at {box}")
    return x + w // 2, y + h // 2


def click_retry(env, window, name, scheme="light"):
    x, y = offline_shown(env, window, name, scheme)
    after = time.monotonic()
    env.display.click(window, x, y)
    return after


@scenario(timeout=60, needs="client")
def offline_page_when_the_service_is_down(env):
    """Service down at start with a deep link: the offline page; the service
    back and retry clicked: exactly the failed address is asked for."""
    serve_rooms(env)
    env.server.stop(443)
    p = env.start_client("velmoria://room/off?id=7&x=a%20b~+c")
    window = env.display.wait_for_window(15, pid=p.pid)
    env.check(window is not None, "no window")
    offline_shown(env, window, "offline-light")
    env.check(env.display.frameless(window), "the offline page changed the frame")
    env.server.start(443)
    after = click_retry(env, window, "offline-light-before-retry")
    req = env.expect_request(timeout=15, what="the failed address", host="velmoria.com", path="/room/off",
                             mono=lambda m: m >= after)
    env.check(req.query == "id=7&x=a%20b~+c", f"retry asked for query {req.query!r}")
    env.expect_loaded(15, href="https://velmoria.com/room/off?id=7&x=a%20b~+c", after=after)


@scenario(timeout=60, needs="client")
def offline_page_dark_and_window_buttons(env):
    """With the desktop preferring dark: the offline page in its dark colours.
    Its own title-bar buttons maximise, restore and minimise the frameless
    window; retry with the service back loads the home page."""
    env.prefer_dark_scheme()
    env.server.stop(443)
    p = env.start_client()
    window = env.display.wait_for_window(15, pid=p.pid)
    env.check(window is not None, "no window")
    offline_shown(env, window, "offline-dark", scheme="dark")
    d = env.display

    def button(n):  # n-th window button from the right: close 1, maximise 2, minimise 3
        return d.geometry(window)["width"] - 48 * n + 24, 18
    d.click(window, *button(2))
    env.check(wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in d.wm_state(window), 5),
              f"the maximise button did not maximise: {d.wm_state(window)}")
    env.sleep(0.5)
    d.click(window, *button(2))
    env.check(wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" not in d.wm_state(window), 5),
              f"the maximise button did not restore: {d.wm_state(window)}")
    env.check(wait_until(lambda: d.geometry(window)["width"] == 1280, 5), f"size after restore {d.geometry(window)}")
    d.click(window, *button(3))
    env.check(wait_until(lambda: d.iconic(window), 5), "the minimise button did not minimise")
    d.xdotool("windowactivate", "--sync", window)
    env.check(wait_until(lambda: not d.iconic(window), 5), "the window did not come back")
    env.server.start(443)
    after = click_retry(env, window, "offline-dark-before-retry", scheme="dark")
    env.expect_request(timeout=15, what="GET /", host="velmoria.com", path="/", mono=lambda m: m >= after)
    env.expect_loaded(15, page="service-home", after=after)


@scenario(timeout=60, needs="client")
def service_page_cannot_open_the_offline_page(env):
    """The offline page is the client's own: a service page that sends the
    window there (with no `to`, or with one) stays where it is, and nothing
    is handed out. (Its retry without a target, which loads the home page,
    is checked in the engine by the built-in pages' tests.)"""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    for suffix in ("", "?to=", "?to=https%3A%2F%2Fvelmoria.com%2Fx"):
        ok, err = env.run_in_page("plain", f"location.href = '{OFFLINE_PAGE}{suffix}'; "
                                           "await new Promise(r => setTimeout(r, 1000)); return location.href;")
        env.check(ok and err == "https://velmoria.com/plain.html", f"offline.html{suffix}: the page went away ({err})")
    shot = env.screenshot("service-page-stays", window)
    env.check(env.pixel(shot, 600, 18) != hex_rgb(OFFLINE_COLOURS["light"]["card"]), "the offline page shows")
    env.check(not env.opened_urls(), f"handed out: {env.opened_urls()}")


@scenario(timeout=60, needs="client")
def offline_page_for_a_closed_port(env):
    """A service host on a port where nothing listens: the offline page; a
    server there and retry clicked: that address is asked for."""
    port = env.closed_port()
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    target = f"https://velmoria.com:{port}/x?y=1"
    env.server.control("plain", f"location.href = '{target}';")
    offline_shown(env, window, "offline-closed-port")
    env.check(not env.opened_urls(), f"handed out: {env.opened_urls()}")
    env.server.start(port, tls=True)
    after = click_retry(env, window, "offline-closed-port")
    req = env.expect_request(timeout=15, what=target, port=port, path="/x", mono=lambda m: m >= after)
    env.check(req.query == "y=1" and req.host == "velmoria.com", f"retry asked for {req.host}{req.url_path}")
