"""Where the client's trust ends: a local server under the asset host's name,
a service page framed by a foreign page, and a deep link that carries
credentials."""

import json
import time

from harness.scenario import scenario
from harness.server import Response
from scenarios._common import log, refusal, start_main, wait_frame

# A port of its own for the local server: the shell serves nothing over http.
LOCAL_SERVER_PORT = 8123
LOCAL_SERVER = f"http://velmoria.localhost:{LOCAL_SERVER_PORT}/"

INVOKE = """const inv = (command, args) => window.velmoriaDesktop.invoke(command, Object.assign({label: 'main'}, args || {}));
"""


def call(env, channel, command, args=None):
    """(ok, value or error) of one raw bridge call from the page on `channel`."""
    return env.run_in_page(channel, INVOKE + f"return await inv({json.dumps(command)}, {json.dumps(args or {})});")


@scenario(timeout=60, needs="client")
def local_server_on_the_asset_host_is_not_trusted(env):
    """A service page's navigation, and its link, to http://velmoria.localhost
    on a port where a local server answers: handed to the default handler
    like any other http URL; nothing reaches that server and the main window
    keeps its page."""
    env.server.start(LOCAL_SERVER_PORT, tls=False)
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")

    after = time.monotonic()
    env.server.control("plain", f"location.href = {json.dumps(LOCAL_SERVER)};")
    got = env.wait_for_opened(10, lambda u: u == LOCAL_SERVER)
    reached = env.server.requests(port=LOCAL_SERVER_PORT)
    env.check(not reached, f"the local server was asked for {[r.url_path for r in reached]}")
    env.check(got is not None, f"{LOCAL_SERVER} not handed to the default handler; logged {env.opened_urls()}")

    link = LOCAL_SERVER + "from-link"
    env.page_value("plain", f"""const a = document.createElement('a');
        a.href = {json.dumps(link)}; a.textContent = 'local'; document.body.appendChild(a); a.click();""")
    got = env.wait_for_opened(10, lambda u: u == link)
    env.check(got is not None, f"the link to {link} not handed to the default handler; logged {env.opened_urls()}")
    env.sleep(0.5)
    here = env.page_value("plain", "return location.href")
    env.check(here == "https://velmoria.com/plain.html", f"the main window moved to {here}")
    reached = env.server.requests(port=LOCAL_SERVER_PORT)
    env.check(not reached, f"the local server was asked for {[r.url_path for r in reached]}")
    loads = [r["value"] for r in env.server.reports()
             if r["mono"] >= after and isinstance(r["value"], dict) and r["value"].get("page") == "local-server"]
    env.check(not loads, f"the local server's page loaded in the app: {loads}")
    env.check(env.opened_urls() == [LOCAL_SERVER, link], f"handed out: {env.opened_urls()}")
    env.check(p.running(), "the client ended")


@scenario(timeout=90, needs="client")
def service_page_framed_by_a_foreign_page_gets_no_window_commands(env):
    """A service page framed by a service page keeps its window commands; the
    same service page framed by an other.example page is refused them
    (set_decorations, toggle_maximize and the rest, with the usual text),
    and the window keeps its native frame and its size."""
    p, window, _ = start_main(env, "velmoria://framing.html", page="service-top")
    d = env.display
    env.expect_control("framed-in-service", timeout=15, after=p.spawn_time)
    ok, value = call(env, "framed-in-service", "plugin:window|is_maximized")
    env.check(ok and value is False, f"is_maximized from a service frame in a service page: {ok} {value!r}")

    after = time.monotonic()
    env.server.control("service-top", "location.href = 'https://other.example/framing.html';")
    env.expect_loaded(15, page="foreign-top", after=after)
    env.expect_control("framed-in-foreign", timeout=15, after=after)
    wait_frame(env, window, framed=True, what="the other.example page")
    before = d.geometry(window)

    maximised = lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in d.wm_state(window)  # noqa: E731
    for command, args in (("plugin:window|set_decorations", {"value": False}),
                          ("plugin:window|toggle_maximize", {}),
                          ("plugin:window|internal_toggle_maximize", {}),
                          ("plugin:window|is_maximized", {}),
                          ("plugin:window|minimize", {}),
                          ("plugin:window|start_dragging", {})):
        ok, value = call(env, "framed-in-foreign", command, args)
        log(f"{command} from the framed service page: {ok} {value!r}")
        env.check(not ok and value == refusal(command),
                  f"{command} from a service frame in a foreign page: "
                  f"{'passed with ' + repr(value) if ok else repr(value)}, want {refusal(command)!r}")
    ok, value = env.run_in_page("framed-in-foreign",
                                "return await window.velmoriaDesktop.window.getCurrentWindow().setDecorations(false);")
    env.check(not ok and value == refusal("plugin:window|set_decorations"), f"setDecorations(false): {ok} {value!r}")
    env.sleep(0.5)
    env.check(d.framed(window), f"the framed service page hid the native frame: motif {d.motif_decorations(window)}")
    env.check(not maximised() and not d.iconic(window), f"the window changed state: {d.wm_state(window)}")
    env.check(d.geometry(window) == before, f"the window moved or resized: {d.geometry(window)}, was {before}")
    # The foreign page itself is refused too.
    ok, value = call(env, "foreign-top", "plugin:window|toggle_maximize")
    env.check(not ok and value == refusal("plugin:window|toggle_maximize"), f"the foreign page itself: {ok} {value!r}")
    env.check(p.running() and d.windows(pid=p.pid) == [window], "windows changed")


CREDENTIALED_LINK = "velmoria:/\\\\attacker:secret@velmoria.com/steal"


def serve_steal(env):
    """/steal answers 401 with a Basic challenge, to tempt the engine into
    sending any credentials it holds for the URL; with an Authorization
    header it answers a page that reports its load."""
    def steal(req):
        if any(k.lower() == "authorization" for k in req.headers):
            return Response(200, "<!doctype html><html data-page='stolen'><script src='/report.js'></script></html>")
        return Response(401, "<!doctype html><p>who are you</p>", headers={"WWW-Authenticate": 'Basic realm="stand-in"'})
    env.server.route("/steal", steal, host="velmoria.com")


def check_no_credentials_sent(env, after):
    req = env.expect_request(timeout=30, what="/steal", host="velmoria.com", path="/steal",
                             mono=lambda m: m >= after)
    env.sleep(2.0)  # room for a second request with the credentials, after the 401
    steals = env.server.requests(host="velmoria.com", path="/steal", mono=lambda m: m >= after)
    log(f"/steal requests: {[(r.url_path, r.headers) for r in steals]}")
    sent = [r.headers.get("Authorization") or r.headers.get("authorization") for r in steals]
    env.check(not any(sent), f"credentials reached the service: {sent}")
    env.check(req.url_path == "/steal", f"asked for {req.url_path}")


@scenario(timeout=60, needs="client")
def credentialed_deep_link_at_start_sends_no_credentials(env):
    """Started with velmoria:/\\\\attacker:secret@velmoria.com/steal: the main
    window loads https://velmoria.com/steal, and no Authorization header
    reaches the service, also after its 401 with a Basic challenge."""
    serve_steal(env)
    p = env.start_client(CREDENTIALED_LINK)
    check_no_credentials_sent(env, p.spawn_time)
    env.check(p.running(), "the client ended")


@scenario(timeout=60, needs="client")
def credentialed_deep_link_on_second_start_sends_no_credentials(env):
    """The same link handed over by a second start: the running copy loads
    https://velmoria.com/steal without credentials."""
    serve_steal(env)
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    after = time.monotonic()
    second = env.start_client(CREDENTIALED_LINK, name="velmoria-second")
    rc = second.wait(10)
    env.check(rc == 0, f"the second copy exited with {rc}")
    check_no_credentials_sent(env, after)
    env.check(p.running(), "the first copy ended")
