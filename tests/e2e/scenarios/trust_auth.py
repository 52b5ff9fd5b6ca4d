"""HTTP authentication challenges follow the window's dialog rule: a foreign
frame of a service page and a foreign page in the main window get no
credentials dialog (the request ends with its 401 body, and what the person
types reaches nobody), while the service's own challenge on a service page
gets the engine's dialog, once, and what is typed there goes to the service."""

import base64
import time

from harness import procs
from harness.scenario import scenario
from harness.server import Response
from scenarios._common import log, screenshot_showing, start_main

USER, PASSWORD = "victim", "hunter2"
# A point of the main window's page that its iframe does not cover, and the
# colours there: the service page's, the 401 body's.
PAGE_POINT = (1000, 700)
SERVICE_COLOUR = "#2a9d8f"
REFUSAL_COLOUR = "#e9c46a"
CHALLENGE = {"WWW-Authenticate": 'Basic realm="stand-in"'}
WELCOME = ("<!doctype html><html data-page='%s'><head><script src='/report.js'></script>"
           "<script src='/control.js'></script></head><body>welcome</body></html>")
REFUSAL = ("<!doctype html><html data-page='%s'><head><script src='/report.js'></script>"
           "<script src='/control.js'></script></head>"
           "<body style='background:#e9c46a'>who are you</body></html>")


def authorization(req):
    return next((v for k, v in req.headers.items() if k.lower() == "authorization"), None)


def serve_challenge(env, host, path, page):
    """`path` on `host` answers 401 with a Basic challenge (its body a page
    `page`-401 that reports its load); with the right credentials, a page
    `page` that reports its load."""
    right = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()

    def answer(req):
        if authorization(req) == right:
            return Response(200, WELCOME % page)
        return Response(401, REFUSAL % (page + "-401"), headers=CHALLENGE)
    env.server.route(path, answer, host=host)


def client_windows(env, p, main):
    """Every visible X window of the client's process tree but the main one
    (the engine's little windows included)."""
    found = []
    for member in [p.pid, *procs.tree(p.pid)]:
        rc, out, _ = env.display.x(["xdotool", "search", "--onlyvisible", "--pid", str(member)], check=False)
        found += [int(w) for w in out.split() if rc == 0 and int(w) != main and int(w) not in found]
    return found


def type_credentials(env, window):
    """What a person fooled by a password dialog over the service page would
    do: type a user name, Tab, a password, Enter, into whatever has the
    keyboard now (the dialog, if one is up; else the page)."""
    d = env.display
    d.xdotool("mousemove", "--window", window, 5, 5)
    d.xdotool("type", "--delay", "40", USER)
    d.xdotool("key", "Tab")
    d.xdotool("type", "--delay", "40", PASSWORD)
    d.xdotool("key", "Return")


def check_nothing_typed_reaches(env, p, window, host, path, after, what):
    """Once `host``path` has been asked for: credentials typed then reach
    `host` nowhere, and no window of the client's opened."""
    env.expect_request(timeout=20, what=f"{what}: {host}{path}", host=host, path=path,
                       mono=lambda m: m >= after)
    env.sleep(1.5)  # a dialog would be up by now
    env.screenshot(what.replace(" ", "-") + "-challenged", window)
    type_credentials(env, window)
    env.sleep(2.5)  # room for a request with what was typed
    sent = [authorization(r) for r in env.server.requests(host=host, mono=lambda m: m >= after)]
    env.check(not any(sent), f"{what}: the credentials typed reached {host}: {[s for s in sent if s]}")
    extra = client_windows(env, p, window)
    env.check(not extra, f"{what}: windows besides the main one: {[env.display.title(w) for w in extra]}")


def check_refused(env, p, window, host, path, page, after, what, colour):
    """The challenge of the document `host``path` was refused at once:
    nothing typed reaches `host`, the 401 body shows where it loads, and
    nothing lies over the page (`colour` at a point of the page that neither
    frame covers)."""
    check_nothing_typed_reaches(env, p, window, host, path, after, what)
    shown = env.expect_loaded(10, page=page + "-401", after=after, what=f"{what}: the 401 body of {path}")
    log(f"{what}: 401 body shown at {shown['href']}")
    screenshot_showing(env, f"{page}-refused", window, {PAGE_POINT: colour}, what=f"{what}: the page, uncovered")


@scenario(timeout=120, needs="client")
def trust_auth_a_foreign_frames_challenge_gets_no_dialog(env):
    """A foreign frame of a service page navigates itself to a page of its
    own host that answers 401 Basic: no credentials dialog over the service
    page, the frame shows the 401 body, and credentials typed then never
    reach the foreign host."""
    serve_challenge(env, "other.example", "/secret", "foreign-frame-secret")
    p, window, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    env.expect_control("other-frame", timeout=15, after=p.spawn_time)
    after = time.monotonic()
    env.server.control("other-frame", "location.href = '/secret';")
    check_refused(env, p, window, "other.example", "/secret", "foreign-frame-secret", after, "the foreign frame",
                  SERVICE_COLOUR)
    here = env.page_value("iframe-host", "return location.href")
    env.check(here == "https://velmoria.com/iframe-host.html", f"the main window moved to {here}")


@scenario(timeout=120, needs="client")
def trust_auth_a_foreign_pages_challenge_gets_no_dialog(env):
    """A service page sends the main window to a foreign page that answers
    401 Basic: no dialog, its 401 body shows, and credentials typed then
    never reach the foreign host; the same for that page's own fetch() of
    a page of its host that answers 401."""
    serve_challenge(env, "other.example", "/secret-top", "foreign-top-secret")
    p, window, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    after = time.monotonic()
    env.server.control("iframe-host", "location.href = 'https://other.example/secret-top';")
    check_refused(env, p, window, "other.example", "/secret-top", "foreign-top-secret", after, "the foreign page",
                  REFUSAL_COLOUR)
    # Its own request for a page of its host, from script (a subresource).
    serve_challenge(env, "other.example", "/secret-data", "foreign-data")
    after = time.monotonic()
    env.server.control("foreign-top-secret-401", "fetch('/secret-data');")
    check_nothing_typed_reaches(env, p, window, "other.example", "/secret-data", after, "the foreign page's fetch")


@scenario(timeout=120, needs="client")
def trust_auth_the_services_own_challenge_gets_one_dialog(env):
    """A service page goes to a page of the service that answers 401 Basic:
    the engine's dialog shows (the 401 body waits behind it), the credentials
    typed into it reach the service, and its page loads."""
    serve_challenge(env, "velmoria.com", "/private", "service-private")
    p, window, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    after = time.monotonic()
    env.server.control("iframe-host", "location.href = '/private';")
    env.expect_request(timeout=20, what="/private", host="velmoria.com", path="/private", mono=lambda m: m >= after)
    env.sleep(1.5)  # the dialog is up
    env.screenshot("service-dialog", window)
    log(f"windows besides the main one: {[env.display.title(w) for w in client_windows(env, p, window)]}")
    type_credentials(env, window)
    req = env.expect_request(timeout=15, what="/private with the credentials typed into the dialog",
                             host="velmoria.com", path="/private",
                             mono=lambda m: m >= after, headers=lambda h: any(k.lower() == "authorization" for k in h))
    log(f"credentials sent: {authorization(req)}")
    env.expect_loaded(15, page="service-private", after=after, what="the service's page after the dialog")
    asks = env.server.requests(host="velmoria.com", path="/private", mono=lambda m: m >= after)
    env.check(len(asks) == 2, f"/private asked {len(asks)} times, want 2 (the challenge, then the answer)")
    env.check(not client_windows(env, p, window), "a dialog is still up")


@scenario(timeout=90, needs="client")
def trust_auth_a_hidden_popup_gets_no_dialog(env):
    """A foreign frame's hidden pop-up loads an image from the frame's host
    that answers 401 Basic: no dialog, and credentials typed then never
    reach that host."""
    serve_challenge(env, "other.example", "/secret-image", "foreign-image")
    p, window, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    env.expect_control("other-frame", timeout=15, after=p.spawn_time)
    env.page_value("other-frame", "window.w = window.open(); await new Promise((r) => setTimeout(r, 1000));"
                                  " return !!w;")
    after = time.monotonic()
    # Written into the pop-up: its document asks.
    env.server.control("other-frame", "w.document.body.innerHTML = '<img src=\"/secret-image\">';")
    check_nothing_typed_reaches(env, p, window, "other.example", "/secret-image", after, "the hidden pop-up")
