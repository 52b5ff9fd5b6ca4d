"""Links followed in the main window: https pages of other hosts load in the
app with the native frame; other schemes go to the default handler."""

import time

from harness.scenario import scenario
from scenarios._common import (element_centre, log, refusal, serve_rooms, start_main, wait_frame, wait_until)


@scenario(timeout=60, needs="client")
def link_to_untrusted_https_loads_with_frame(env):
    """A click (a real one, through X) on an https link to other.example: the
    page loads in the main window and the native frame comes back."""
    p, window, _ = start_main(env, "velmoria://links.html", page="links")
    wait_frame(env, window, framed=False, what="the service page with data-desktop")
    x, y = element_centre(env, "links", "https-other")
    after = time.monotonic()
    env.display.click(window, x, y)
    env.expect_request(timeout=15, what="the other.example page", host="other.example",
                       path="/untrusted.html", mono=lambda m: m >= after)
    env.expect_loaded(15, page="untrusted", after=after)
    wait_frame(env, window, framed=True, what="the other.example page")
    # The frame script did ask to drop the frame (the page has data-desktop),
    # and was refused with the exact text; without this the check below
    # would also pass when no request was made at all.
    refused = env.expect_report(10, lambda v: isinstance(v, dict) and v.get("event") == "frame-request-refused",
                                what="the frame script's refused set_decorations")
    env.check(refused.get("error") == refusal("plugin:window|set_decorations"),
              f"the frame script's request was answered {refused.get('error')!r}")
    env.sleep(0.5)
    env.check(env.display.framed(window), "the other.example page removed the native frame")
    env.check(not env.opened_urls(), f"handed out: {env.opened_urls()}")
    env.screenshot("untrusted-page-framed")


@scenario(timeout=60, needs="client")
def links_to_other_schemes_go_to_the_default_handler(env):
    """http on a service host, mailto, tel and velmoria links: handed to the
    default handler, the main window stays on its page."""
    p, window, _ = start_main(env, "velmoria://links.html", page="links")
    expected = {"http-trusted": "http://velmoria.com/plain-http", "mailto": "mailto:someone@example.org",
                "tel": "tel:+15550100", "deep": "velmoria://room/from-link?y=2"}
    for element, url in expected.items():
        after = time.monotonic()
        env.page_value("links", f"document.getElementById('{element}').click();")
        got = env.wait_for_opened(10, lambda u, url=url: u == url)
        env.check(got is not None, f"{element}: {url} not handed to the default handler; logged {env.opened_urls()}")
        env.sleep(0.3)
        here = env.page_value("links", "return location.href")
        env.check(here == "https://velmoria.com/links.html", f"{element}: the main window moved to {here}")
        docs = [f"{r.host}:{r.port}{r.url_path}" for r in env.page_requests(after=after)]
        env.check(not docs, f"{element}: pages asked for {docs}")
    env.check(env.opened_urls() == list(expected.values()), f"handed out: {env.opened_urls()}")
    env.check(not env.server.requests(port=80), "a plain-http request reached the service")


@scenario(timeout=60, needs="client")
def deep_link_followed_inside_comes_back(env):
    """A velmoria link clicked in the main window goes to the desktop's
    handler, which starts the client again; that second start hands the link
    to the running copy, which loads it."""
    serve_rooms(env)
    env.session.forward("velmoria", [env.client])
    p, window, _ = start_main(env, "velmoria://links.html", page="links")
    x, y = element_centre(env, "links", "deep")
    after = time.monotonic()
    env.display.click(window, x, y)
    env.check(env.wait_for_opened(10, lambda u: u == "velmoria://room/from-link?y=2") is not None,
              f"the link did not reach the default handler; logged {env.opened_urls()}")
    req = env.expect_request(timeout=15, what="/room/from-link?y=2", host="velmoria.com",
                             path="/room/from-link", mono=lambda m: m >= after)
    env.check(req.query == "y=2", f"query {req.query!r}")
    env.expect_loaded(15, href="https://velmoria.com/room/from-link?y=2", after=after)
    env.check(wait_until(lambda: len(env.display.client_list()) == 1, 5),
              f"windows: {env.display.client_list()}")
    env.check(env.display.windows(pid=p.pid) == [window], "the main window changed")
    env.check(p.running(), "the first copy ended")
