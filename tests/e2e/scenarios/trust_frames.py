"""What a page that is not the service's own cannot make the client do:
sub-frames launch nothing, permissions follow the frame that asks, and the
default handler starts for such a page only on a person's click, once."""

import json
import time

from harness.scenario import scenario
from harness.server import Response
from scenarios._common import element_centre, log, start_main, wait_until

GEOLOCATION = """return await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
    (pos) => resolve({position: [pos.coords.latitude, pos.coords.longitude]}),
    (err) => resolve({code: err.code, message: err.message}),
    {timeout: 8000, maximumAge: 0}));"""
PERMISSION_DENIED = 1
MICROPHONE = """try {
    const stream = await navigator.mediaDevices.getUserMedia({audio: true});
    stream.getTracks().forEach((t) => t.stop());
    return "granted";
} catch (e) { return e.name; }"""
ADD_FRAMES = """for (const src of %s) {
    const f = document.createElement('iframe'); f.src = src; document.body.append(f);
} return true;"""


def start_on_framed_service_page(env):
    p, window, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    env.expect_control("other-frame", timeout=15, after=p.spawn_time)
    return p, window


def geolocation_denied(result):
    return result.get("code") == PERMISSION_DENIED


@scenario(timeout=90, needs="client")
def subframe_navigations_launch_nothing(env):
    """Frames navigated to mailto:, tel:, velmoria: and http (a foreign frame's
    own and the service page's) hand nothing out and move no window; the
    service page's own top-level mailto: still goes out; an iframe inside a
    hidden pop-up leaves it open, and the pop-up's own navigation is handed
    out without its request reaching the server."""
    p, window = start_on_framed_service_page(env)
    env.page_value("other-frame", ADD_FRAMES % json.dumps(
        ["mailto:frame@example.org", "tel:+15550101", "velmoria://room/from-frame", "http://other.example/plain"]))
    env.page_value("iframe-host", ADD_FRAMES % json.dumps(["mailto:host-frame@example.org", "tel:+15550102"]))
    env.server.control("other-frame", "setTimeout(() => { location.href = 'mailto:self@example.org'; }, 50);")
    env.sleep(2.5)
    env.check(not env.opened_urls(), f"sub-frames handed out {env.opened_urls()}")
    here = env.page_value("iframe-host", "return location.href")
    env.check(here == "https://velmoria.com/iframe-host.html", f"the main window moved to {here}")

    env.server.control("iframe-host", "location.href = 'mailto:top@example.org';")
    got = env.wait_for_opened(10, lambda u: u == "mailto:top@example.org")
    env.check(got is not None, f"the service page's own mailto: was not handed out; logged {env.opened_urls()}")
    alive = env.page_value("iframe-host", "return location.href")
    env.check(alive == "https://velmoria.com/iframe-host.html", f"the main window moved to {alive}")

    env.page_value("iframe-host", """window.w = window.open();
        window.w.document.body.innerHTML =
            '<iframe src="https://other.example/frame.html?ch=popup-frame"></iframe>';
        return true;""")
    env.expect_control("popup-frame", timeout=15)
    env.sleep(0.5)
    env.check(env.page_value("iframe-host", "return window.w.closed") is False,
              "an iframe inside the hidden pop-up closed it")
    after = time.monotonic()
    env.page_value("iframe-host", "window.w.location = 'https://velmoria.com/handed-out?x=1'; return true;")
    got = env.wait_for_opened(10, lambda u: u == "https://velmoria.com/handed-out?x=1")
    env.check(got is not None, f"the pop-up's navigation was not handed out; logged {env.opened_urls()}")
    env.check(wait_until(lambda: env.page_value("iframe-host", "return window.w.closed") is True, 10),
              "the pop-up stayed open after handing its address out")
    asked = [r.url_path for r in env.page_requests(after=after) if r.url_path.startswith("/handed-out")]
    env.check(not asked, f"the pop-up's handed-out address was requested from the server: {asked}")
    env.check(env.opened_urls() == ["mailto:top@example.org", "https://velmoria.com/handed-out?x=1"],
              f"handed out: {env.opened_urls()}")


@scenario(timeout=120, needs="client")
def permissions_follow_the_frame_that_asks(env):
    """In a service page, the page itself gets geolocation and the microphone
    without a prompt; its foreign iframe (allowed by the iframe's allow
    attribute) and an about:blank frame that the foreign frame makes are
    refused. A foreign page that asks while the main frame is loading a
    service page is refused too (the committed page decides)."""
    p, window = start_on_framed_service_page(env)
    service_geo = env.page_value("iframe-host", GEOLOCATION, timeout=20)
    service_mic = env.page_value("iframe-host", MICROPHONE, timeout=20)
    log(f"service page: geolocation {service_geo}, microphone {service_mic}")
    env.check(not geolocation_denied(service_geo), f"the service page's geolocation was denied: {service_geo}")
    env.check(service_mic != "NotAllowedError", f"the service page's microphone was refused: {service_mic}")

    frame_geo = env.page_value("other-frame", GEOLOCATION, timeout=20)
    frame_mic = env.page_value("other-frame", MICROPHONE, timeout=20)
    blank_geo = env.page_value("other-frame", """const f = document.createElement('iframe');
        document.body.append(f);
        return await new Promise((resolve) => f.contentWindow.navigator.geolocation.getCurrentPosition(
            () => resolve({position: true}), (err) => resolve({code: err.code}), {timeout: 8000}));""",
                               timeout=20)
    log(f"foreign frame: geolocation {frame_geo}, microphone {frame_mic}, its blank frame {blank_geo}")
    env.check(geolocation_denied(frame_geo), f"the foreign frame's geolocation was not denied: {frame_geo}")
    env.check(frame_mic == "NotAllowedError", f"the foreign frame's microphone was not refused: {frame_mic}")
    env.check(geolocation_denied(blank_geo), f"the foreign frame's blank frame got geolocation: {blank_geo}")

    def slow_service_page(req):
        time.sleep(8)
        return Response(200, b"<!doctype html><title>slow</title><p>a slow service page</p>")
    env.server.route("/slow-service.html", slow_service_page, host="velmoria.com")
    after = time.monotonic()
    env.server.control("iframe-host", "location.href = 'https://other.example/untrusted.html';")
    env.expect_loaded(15, page="untrusted", after=after)
    # The answer is reported once the slow load is stopped again, so the
    # report does not depend on loads made while the next page is on its way.
    during = env.page_value("untrusted", """location.href = 'https://velmoria.com/slow-service.html';
        await new Promise((r) => setTimeout(r, 1000));
        const answer = await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
            () => resolve({position: true}), (err) => resolve({code: err.code}), {timeout: 5000}));
        window.stop();
        await new Promise((r) => setTimeout(r, 300));
        return answer;""", timeout=25)
    log(f"foreign page during a service page's load: {during}")
    env.check(geolocation_denied(during), f"a foreign page was granted geolocation during a load: {during}")
    env.check(len(env.display.client_list()) == 1, "a prompt or another window opened")


@scenario(timeout=90, needs="client")
def foreign_pages_launch_only_on_a_click_once(env):
    """A foreign page's mailto: iframes, timer navigation and window.open of a
    tel: URL hand nothing out; a real click on its mailto: link hands out that
    link; one click whose handler asks for three launches hands out one."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    after = time.monotonic()
    env.server.control("plain", "location.href = 'https://other.example/untrusted.html';")
    env.expect_loaded(15, page="untrusted", after=after)
    env.page_value("untrusted", """for (let i = 0; i < 20; i++) {
            const f = document.createElement('iframe'); f.src = 'mailto:flood' + i + '@example.org';
            document.body.append(f);
        }
        setTimeout(() => { location.href = 'mailto:timer@example.org'; }, 100);
        window.open('tel:+15550199');
        return true;""")
    env.sleep(3)
    env.check(not env.opened_urls(), f"a foreign page launched without a click: {env.opened_urls()}")

    env.page_value("untrusted", """document.body.style.display = 'block';
        const a = document.createElement('a'); a.id = 'mail'; a.href = 'mailto:click@example.org';
        a.textContent = 'mail'; a.style.cssText = 'display:block;width:300px;height:80px;background:#fff';
        const b = document.createElement('button'); b.id = 'three'; b.textContent = 'three';
        b.style.cssText = 'display:block;width:300px;height:80px';
        b.onclick = () => { window.open('mailto:one@example.org'); window.open('mailto:two@example.org');
                            location.href = 'tel:+15550103'; };
        document.body.prepend(b); document.body.prepend(a); return true;""")
    x, y = element_centre(env, "untrusted", "mail")
    env.display.click(window, x, y)
    got = env.wait_for_opened(10, lambda u: u == "mailto:click@example.org")
    env.check(got is not None, f"a click on the foreign page's link was not handed out; logged {env.opened_urls()}")
    x, y = element_centre(env, "untrusted", "three")
    env.display.click(window, x, y)
    env.sleep(2.5)
    opened = env.opened_urls()
    log(f"handed out: {opened}")
    env.check(len(opened) == 2, f"one click handed out {len(opened) - 1} URLs: {opened}")
    env.check(opened[1] in ("mailto:one@example.org", "mailto:two@example.org", "tel:+15550103"),
              f"handed out: {opened}")
    env.check(env.page_value("untrusted", "return location.href") == "https://other.example/untrusted.html",
              "the main window moved")


# Every member the frame lock of a foreign frame replaces: where it lives,
# how it is tried, and the refusal it must give. Each is also checked to be
# the lock's own (not writable, not configurable), so a member the lock
# misses shows here even where the engine refuses the request by itself.
LOCKED_APIS = {
    "getUserMedia": ("MediaDevices.prototype", """
        try { await navigator.mediaDevices.getUserMedia({audio: true}); return 'granted'; }
        catch (e) { return e.name; }""", "NotAllowedError"),
    "getDisplayMedia": ("MediaDevices.prototype", """
        try { await navigator.mediaDevices.getDisplayMedia({video: true}); return 'granted'; }
        catch (e) { return e.name; }""", "NotAllowedError"),
    "enumerateDevices": ("MediaDevices.prototype", """
        const devices = await navigator.mediaDevices.enumerateDevices();
        return 'devices:' + devices.length;""", "devices:0"),
    "webkitGetUserMedia": ("Navigator.prototype", """
        if (typeof navigator.webkitGetUserMedia !== 'function') return 'absent';
        return await new Promise((resolve) => navigator.webkitGetUserMedia({audio: true},
            () => resolve('granted'), (e) => resolve(e.name)));""", "NotAllowedError"),
    "getCurrentPosition": ("Geolocation.prototype", """
        return await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
            () => resolve('position'), (e) => resolve('code:' + e.code), {timeout: 8000}));""", "code:1"),
    "watchPosition": ("Geolocation.prototype", """
        return await new Promise((resolve) => navigator.geolocation.watchPosition(
            () => resolve('position'), (e) => resolve('code:' + e.code), {timeout: 8000}));""", "code:1"),
    "requestPermission": ("Notification", """
        const viaCallback = await new Promise((resolve) => Notification.requestPermission(resolve));
        const viaPromise = await Notification.requestPermission();
        return viaCallback + '/' + viaPromise;""", "denied/denied"),
    "requestPointerLock": ("Element.prototype", """
        const failed = new Promise((resolve) => document.addEventListener('pointerlockerror',
            () => resolve('pointerlockerror'), {once: true}));
        try { await document.body.requestPointerLock(); } catch (e) { /* the event says it */ }
        return await failed;""", "pointerlockerror"),
    "read": ("Clipboard.prototype", """
        try { await navigator.clipboard.read(); return 'read'; } catch (e) { return e.name; }""",
             "NotAllowedError"),
    "readText": ("Clipboard.prototype", """
        try { await navigator.clipboard.readText(); return 'read'; } catch (e) { return e.name; }""",
                 "NotAllowedError"),
    "requestMediaKeySystemAccess": ("Navigator.prototype", """
        if (typeof navigator.requestMediaKeySystemAccess !== 'function') return 'absent';
        try {
            await navigator.requestMediaKeySystemAccess('org.w3.clearkey',
                [{initDataTypes: ['cenc'], videoCapabilities: [{contentType: 'video/mp4; codecs="avc1.42E01E"'}]}]);
            return 'granted';
        } catch (e) { return e.name; }""", "NotSupportedError"),
    "requestStorageAccess": ("Document.prototype", """
        try { await document.requestStorageAccess(); return 'granted'; } catch (e) { return e.name; }""",
                             "NotAllowedError"),
}


@scenario(timeout=150, needs="client")
def the_frame_lock_refuses_every_api_it_replaces(env):
    """In the foreign frame of a service page, each member the frame lock
    replaces is the lock's own (not writable, not configurable) and, tried,
    gives the refusal of the table; webkitGetUserMedia may be absent from
    the engine altogether (as requestMediaKeySystemAccess is where the engine
    has no media keys), and is then absent from the service page and the
    frame alike."""
    p, window = start_on_framed_service_page(env)
    results = {}
    for name, (owner, code, refusal) in LOCKED_APIS.items():
        locked = env.page_value("other-frame", f"""
            const owner = typeof {owner.split('.')[0]} === 'function' ? {owner} : undefined;
            const d = owner && Object.getOwnPropertyDescriptor(owner, {json.dumps(name)});
            if (!d) return 'absent';
            return (d.writable === false && d.configurable === false) ? 'locked' : 'unlocked';""")
        if locked == "absent":
            in_service = env.page_value("iframe-host", f"""const owner = typeof {owner.split('.')[0]} === 'function'
                    ? {owner} : undefined;
                return !!(owner && Object.getOwnPropertyDescriptor(owner, {json.dumps(name)}));""")
            results[name] = locked
            env.check(not in_service, f"{name}: the service page has it, the foreign frame has not")
            continue
        outcome = env.page_value("other-frame", code, timeout=20)
        results[name] = (locked, outcome)
        env.check(locked == "locked", f"{name}: the frame's member is {locked}, not the lock's")
        env.check(outcome == refusal, f"{name}: tried from the foreign frame it gave {outcome!r}, not {refusal!r}")
    log(f"the foreign frame's locked APIs: {results}")
    env.check(len(env.display.client_list()) == 1, "a prompt or another window opened")
