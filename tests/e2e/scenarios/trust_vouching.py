"""A native power needs proof that the service's own page asked: a foreign
frame of a service page gets no permission through a frame the locks never
saw, launches nothing with window.open (nor through the hidden pop-up it
opens) without a click, saves nothing with its own answers, and cannot plant
a held address that catches the service's own later navigation."""

import json
import os
import time

from harness.scenario import scenario
from harness.server import Response
from scenarios._common import log, start_main, wait_until
from scenarios.trust_b import files_named, use_download_folder

PERMISSION_DENIED = 1
POSITION_UNAVAILABLE = 2  # granted: this machine has no location service


def start_on_framed_service_page(env):
    p, window, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    env.expect_control("other-frame", timeout=15, after=p.spawn_time)
    return p, window


# From the foreign frame: a child frame with scripts off (so no script of the
# child's own, and no lock, ever runs in it), whose untouched APIs the parent
# calls.
ASK_THROUGH_A_SCRIPTLESS_CHILD = """
    const f = document.createElement('iframe');
    f.setAttribute('sandbox', 'allow-same-origin');
    f.setAttribute('allow', 'geolocation; camera; microphone');
    f.srcdoc = '<p>child</p>';
    document.body.append(f);
    await new Promise((r) => f.addEventListener('load', r, {once: true}));
    const w = f.contentWindow;
    const geolocation = await new Promise((resolve) => w.navigator.geolocation.getCurrentPosition(
        () => resolve('position'), (err) => resolve(err.code), {timeout: 8000, maximumAge: 0}));
    const watched = await new Promise((resolve) => w.navigator.geolocation.watchPosition(
        () => resolve('position'), (err) => resolve(err.code), {timeout: 8000, maximumAge: 0}));
    return {geolocation, watched};"""

SERVICE_ASKS = """
    return await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
        () => resolve('position'), (err) => resolve(err.code), {timeout: 8000, maximumAge: 0}));"""


@scenario(timeout=90, needs="client")
def a_foreign_frames_scriptless_child_gets_no_permission(env):
    """The foreign frame makes a sandboxed child without scripts and calls the
    child's geolocation (getCurrentPosition and watchPosition): refused. The
    service page's own request is still granted (it reaches the location
    service, which this machine lacks). (Here the engine refuses
    notifications by itself and finds no microphone, so those kinds show
    nothing either way.)"""
    p, window = start_on_framed_service_page(env)
    child = env.page_value("other-frame", ASK_THROUGH_A_SCRIPTLESS_CHILD, timeout=30)
    log(f"the foreign frame's scriptless child: {child}")
    env.check(child == {"geolocation": PERMISSION_DENIED, "watched": PERMISSION_DENIED},
              f"the child's geolocation was not refused: {child}")
    service = env.page_value("iframe-host", SERVICE_ASKS, timeout=20)
    log(f"the service page: {service}")
    if env.engine == "chromium":
        # Chromium answers a granted request without a location service
        # with a time-out; its own record of the permission says granted.
        state = env.page_value("iframe-host",
                               "return (await navigator.permissions.query({name: 'geolocation'})).state;")
        env.check(state == "granted" and service != PERMISSION_DENIED,
                  f"the service page's own geolocation was not granted: {service}, permission state {state!r}")
    else:
        env.check(service == POSITION_UNAVAILABLE, f"the service page's own geolocation was not granted: {service}")
    env.check(len(env.display.client_list()) == 1, "a prompt or another window opened")


@scenario(timeout=90, needs="client")
def a_foreign_frames_window_open_launches_nothing_without_a_click(env):
    """window.open of mailto:, tel:, velmoria: and http: from the foreign
    frame, and a hidden pop-up it opens and then sends to mailto:, hand
    nothing out; the same window.open from the service page itself still
    goes out."""
    p, window = start_on_framed_service_page(env)
    env.page_value("other-frame", """
        for (const u of ['mailto:frame@example.org', 'tel:+15550111', 'velmoria://room/from-frame',
                         'http://other.example/plain']) window.open(u);
        const w = window.open();
        if (w) w.location = 'mailto:hidden-popup@example.org';
        return true;""")
    env.sleep(3)
    env.check(not env.opened_urls(), f"the foreign frame launched without a click: {env.opened_urls()}")
    env.page_value("iframe-host", "window.open('mailto:service@example.org'); return true;")
    got = env.wait_for_opened(10, lambda u: u == "mailto:service@example.org")
    env.check(got is not None, f"the service page's own window.open was not handed out: {env.opened_urls()}")
    env.check(env.opened_urls() == ["mailto:service@example.org"], f"handed out: {env.opened_urls()}")


EVIL = b"#!/bin/sh\necho pwned > /tmp/pwned\n"


@scenario(timeout=90, needs="client")
def a_foreign_frames_own_answers_are_not_saved(env):
    """The foreign frame of a service page is an attachment in its first
    answer; after it has loaded as a page, a history.back() into it answers
    with an attachment again. Both requests carry the service page as
    Referer; neither is saved."""
    downloads = use_download_folder(env)
    answers = {"n": 0}

    def frame(req):
        answers["n"] += 1
        # First the attachment; then a page that controls itself; from then
        # on the attachment again.
        if answers["n"] == 2:
            with open(os.path.join(os.path.dirname(__file__), "..", "pages", "other.example", "frame.html"),
                      "rb") as f:
                return Response(200, f.read())
        return Response(200, EVIL, "application/x-sh",
                        {"Content-Disposition": 'attachment; filename="frame-evil.sh"'})

    env.server.route("/frame.html", frame, host="other.example")
    p, window, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    first = env.expect_request(timeout=15, what="the foreign frame's first answer", host="other.example",
                               path="/frame.html")
    log(f"first answer asked with Referer {first.headers.get('Referer')}")
    env.sleep(2)
    env.check(not os.listdir(downloads), f"the frame's first answer was saved: {os.listdir(downloads)}")

    # The frame as a page, then away and back.
    env.page_value("iframe-host", """const f = document.querySelector('iframe');
        f.contentWindow.location.replace('https://other.example/frame.html?ch=again'); return true;""")
    env.expect_control("again", timeout=15)
    after = time.monotonic()
    env.page_value("again", """setTimeout(() => { location.href = 'https://other.example/untrusted.html?ch=away'; }, 500);
        return true;""")
    env.expect_control("away", timeout=15, after=after)
    env.page_value("away", "setTimeout(() => history.back(), 500); return true;")
    back = env.expect_request(timeout=15, what="the history.back() answer", host="other.example",
                              path="/frame.html", mono=lambda m: m >= after)
    log(f"history.back() asked with Referer {back.headers.get('Referer')}")
    env.sleep(2)
    saved = files_named(env.session.home, "frame-evil")
    env.check(not saved and not os.listdir(downloads),
              f"saved: {saved}; the download folder holds {os.listdir(downloads)}")
    env.check(answers["n"] >= 3, f"the frame was asked for {answers['n']} times, not three")


@scenario(timeout=90, needs="client")
def a_planted_held_address_does_not_catch_a_service_navigation(env):
    """The foreign frame makes a frame at http://velmoria.com/target-six.html
    (which the engine blocks in an https page); the service page's own later
    navigation to https://velmoria.com/target-six.html loads, and the http
    address is handed to no one."""
    env.server.route_page("/target-six.html", "_any/generic.html", host="velmoria.com")
    p, window = start_on_framed_service_page(env)
    env.page_value("other-frame", """const f = document.createElement('iframe');
        f.src = 'http://velmoria.com/target-six.html'; document.body.append(f); return true;""")
    env.sleep(1.5)
    after = time.monotonic()
    env.server.control("iframe-host", "location.href = 'https://velmoria.com/target-six.html';")
    loaded = env.expect_loaded(15, page="/target-six.html", after=after,
                               what="the service's navigation to its own page")
    log(f"loaded {loaded.get('href') if isinstance(loaded, dict) else loaded}")
    env.sleep(1)
    env.check(not env.opened_urls(), f"handed out: {env.opened_urls()}")
