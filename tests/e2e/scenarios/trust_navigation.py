"""Who asks for a main-window navigation: the frame that started it, not
the page the window shows. A foreign frame of a service page that sends the
top window to other schemes hands out no more than a foreign page would (one
launch for one click); the service page's own burst after one click hands
out one. The offline page is the fallback's alone: no page sends the window
there, and its retry never goes to a foreign address."""

import json
import time

from harness.scenario import scenario
from scenarios._common import OFFLINE_COLOURS, element_centre, hex_rgb, log, start_main, wait_until
from scenarios.trust_frames import start_on_framed_service_page

BURST = ["mailto:burst@example.org", "tel:+15550120", "velmoria://room/burst",
         "http://other.example/burst-1", "http://other.example/burst-2"]

LATE = ["mailto:late@example.org", "tel:+15550121", "http://other.example/late"]

# A large button whose click sends the top window to every address of the
# burst, one after the other (each in its own task, so each reaches the
# client's navigation handler).
BURST_BUTTON = """const b = document.createElement('button'); b.id = %(id)s; b.textContent = 'burst';
    b.style.cssText = 'display:block;width:300px;height:100px;position:fixed;left:0;top:0;z-index:9';
    b.onclick = () => {
        %(addresses)s.forEach((u, i) => setTimeout(() => { top.location.href = u; }, i * 120));
    };
    document.body.prepend(b); return true;"""


def burst_button(env, channel, element_id):
    env.page_value(channel, BURST_BUTTON % {"id": json.dumps(element_id), "addresses": json.dumps(BURST)})


def frame_offset(env):
    """Where the service page's (only) iframe's content starts, in page pixels."""
    return env.page_value("iframe-host", """const f = document.querySelector('iframe');
        const r = f.getBoundingClientRect();
        return [Math.round(r.x + f.clientLeft), Math.round(r.y + f.clientTop)];""")


@scenario(timeout=90, needs="client")
def a_foreign_frames_burst_after_one_click_launches_once_at_most(env):
    """The foreign frame of a service page sends the top window to mailto:,
    tel:, velmoria: and two http addresses: without a click nothing goes
    out; after one click in the frame at most one does (what a foreign page
    gets for one click); the main window keeps the service page."""
    p, window = start_on_framed_service_page(env)
    env.page_value("other-frame", "%s.forEach((u, i) => setTimeout(() => { top.location.href = u; }, 300 + i * 120));"
                   " return true;" % json.dumps(BURST))
    env.sleep(2.5)
    env.check(not env.opened_urls(), f"the foreign frame launched without a click: {env.opened_urls()}")

    burst_button(env, "other-frame", "burst")
    fx, fy = frame_offset(env)
    x, y = element_centre(env, "other-frame", "burst")
    env.display.click(window, fx + x, fy + y)
    env.sleep(3)
    opened = env.opened_urls()
    log(f"after one click in the foreign frame: {opened}")
    env.check(len(opened) <= 1, f"one click in a foreign frame handed out {len(opened)} addresses: {opened}")
    env.check(all(u in BURST for u in opened), f"handed out: {opened}")
    here = env.page_value("iframe-host", "return location.href")
    env.check(here == "https://velmoria.com/iframe-host.html", f"the main window moved to {here}")
    asked = [r.url_path for r in env.page_requests(host="other.example") if r.url_path.startswith("/burst")]
    env.check(not asked, f"a burst address was asked for: {asked}")


@scenario(timeout=90, needs="client")
def a_clicked_foreign_frame_later_launches_nothing_unasked(env):
    """Once clicked, a foreign frame may move the top window later on its
    own (the engines allow a frame that has had input to): with no input
    of the moment, its mailto:, tel: and http addresses act for no page and
    nothing goes out, although the main window shows a service page."""
    p, window = start_on_framed_service_page(env)
    env.page_value("other-frame", """const b = document.createElement('button'); b.id = 'touch';
        b.textContent = 'touch';
        b.style.cssText = 'display:block;width:300px;height:100px;position:fixed;left:0;top:0;z-index:9';
        b.onclick = () => { window.touched = true; };
        document.body.prepend(b); return true;""")
    fx, fy = frame_offset(env)
    x, y = element_centre(env, "other-frame", "touch")
    env.display.click(window, fx + x, fy + y)
    env.check(wait_until(lambda: env.page_value("other-frame", "return window.touched === true;"), 5),
              "the click did not reach the foreign frame")
    # Past the time a click counts for (5 s on Chromium).
    env.sleep(6)
    env.page_value("other-frame", "%s.forEach((u, i) => setTimeout(() => { top.location.href = u; }, 300 + i * 120));"
                   " return true;" % json.dumps(LATE))
    env.sleep(2.5)
    env.check(not env.opened_urls(), f"the clicked foreign frame later launched with no input: {env.opened_urls()}")
    here = env.page_value("iframe-host", "return location.href")
    env.check(here == "https://velmoria.com/iframe-host.html", f"the main window moved to {here}")
    # The service page itself still launches unasked (no input of the moment)
    # only where the engine shows it asked: on a page whose foreign frame has
    # had input, WebKitGTK cannot tell, Chromium can.
    env.server.control("iframe-host", "location.href = 'mailto:service-late@example.org';")
    got = env.wait_for_opened(5, lambda u: u == "mailto:service-late@example.org")
    log(f"the service page's own unasked mailto: {'handed out' if got else 'not handed out'}")
    if env.engine == "chromium":
        env.check(got is not None, f"the service page's own mailto: was not handed out: {env.opened_urls()}")


@scenario(timeout=90, needs="client")
def the_service_pages_own_burst_after_one_click_launches_once(env):
    """The service page itself sends the window to the same five addresses
    after one click: one of them goes out, the window stays."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    burst_button(env, "plain", "burst")
    x, y = element_centre(env, "plain", "burst")
    env.display.click(window, x, y)
    got = env.wait_for_opened(10)
    env.sleep(2.5)
    opened = env.opened_urls()
    log(f"after one click on the service page: {opened}")
    env.check(got is not None, "the service page's click handed nothing out")
    env.check(len(opened) == 1, f"one click on the service page handed out {len(opened)} addresses: {opened}")
    env.check(opened[0] == BURST[0], f"handed out {opened}, not the first address of the burst")
    here = env.page_value("plain", "return location.href")
    env.check(here == "https://velmoria.com/plain.html", f"the main window moved to {here}")


# The offline page as each backend serves it, and the spellings its asset
# host answers with the same document.
OFFLINE_ADDRESSES = {
    "chromium": ["http://velmoria.localhost/offline.html", "http://velmoria.localhost/offline",
                 "http://velmoria.localhost/%6Fffline.html"],
    "gtk": ["velmoria-app://velmoria.localhost/offline.html", "velmoria-app://velmoria.localhost/offline",
            "velmoria-app://velmoria.localhost/%6Fffline.html"],
}


def offline_page_showing(env, window, name):
    shot = env.screenshot(name, window)
    return env.pixel(shot, 600, 18) == hex_rgb(OFFLINE_COLOURS["light"]["card"])


def foreign_target_asked(env, after):
    return [r.url_path for r in env.page_requests(host="other.example", after=after)
            if r.url_path.startswith("/offline-target")]


def window_stays(env, window, channel, href, what, start):
    """After a navigation toward the offline page: the offline page does not
    show and the page on `channel` is still at `href`. Where the offline page
    does show, its retry is pressed first, to tell whether it would go to
    the foreign address."""
    env.sleep(1.5)
    if offline_page_showing(env, window, what):
        shot = env.screenshot(what + "-offline", window)
        box = env.display.colour_box(shot, OFFLINE_COLOURS["light"]["primary"])
        if box is not None:
            x, y, w, h = box
            env.display.click(window, x + w // 2, y + h // 2)
            env.sleep(2)
        env.fail(f"{what}: the offline page shows; after its retry the foreign `to` was "
                 f"{'asked for' if foreign_target_asked(env, start) else 'not asked for'}")
    here = env.page_value(channel, "return location.href", timeout=10)
    env.check(here == href, f"{what}: the main window moved to {here}")


@scenario(timeout=120, needs="client")
def no_page_sends_the_window_to_the_offline_page(env):
    """The service page, its foreign frame (after a click) and a foreign page
    in the main window send it to the offline page with a foreign `to`: the
    window stays where it was, the offline page never shows and the foreign
    address is never asked for (not by its retry, not by its network event)."""
    p, window = start_on_framed_service_page(env)
    start = time.monotonic()
    addresses = [a + "?to=" + "https%3A%2F%2Fother.example%2Foffline-target%3Fx%3D1"
                 for a in OFFLINE_ADDRESSES[env.engine]]
    service = "https://velmoria.com/iframe-host.html"
    for n, address in enumerate(addresses):
        env.server.control("iframe-host", f"location.href = {json.dumps(address)};")
        window_stays(env, window, "iframe-host", service, f"service-page-{n}", start)

    # The foreign frame, with a click of its own (so the engine lets it move
    # the top window at all).
    env.page_value("other-frame", """const b = document.createElement('button'); b.id = 'go'; b.textContent = 'go';
        b.style.cssText = 'display:block;width:300px;height:100px;position:fixed;left:0;top:0;z-index:9';
        b.onclick = () => { top.location.href = %s; };
        document.body.prepend(b); return true;""" % json.dumps(addresses[0]))
    fx, fy = frame_offset(env)
    x, y = element_centre(env, "other-frame", "go")
    env.display.click(window, fx + x, fy + y)
    window_stays(env, window, "iframe-host", service, "foreign-frame", start)

    # A foreign page in the main window.
    after = time.monotonic()
    env.server.control("iframe-host", "location.href = 'https://other.example/untrusted.html';")
    env.expect_loaded(15, page="untrusted", after=after)
    for n, address in enumerate(addresses):
        env.server.control("untrusted", f"location.href = {json.dumps(address)};")
        window_stays(env, window, "untrusted", "https://other.example/untrusted.html", f"foreign-page-{n}", start)
    asked = foreign_target_asked(env, start)
    env.check(not asked, f"the foreign `to` was asked for: {asked}")
    env.check(not [u for u in env.opened_urls() if "offline" in u], f"handed out: {env.opened_urls()}")
