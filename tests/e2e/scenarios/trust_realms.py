"""A native power goes to a frame or a worker for its own origin, however its
document came: a document of a foreign origin that arrived without a
network answer of its own (a blob:, data:, srcdoc or about:blank document, a
page its service worker made, a page the engine fetched or rendered ahead)
gets nothing a foreign page would not get; the service's own workers speak
with the product's token."""

import json
import time

from harness.scenario import scenario
from scenarios._common import UA_SUFFIX, element_centre, log, outcome_of_click, start_main, wait_until
from scenarios.call import share_clicked
from scenarios.desktop_services import FRAME as SERVICES_FRAME
from scenarios.desktop_services import PAGE as SERVICES_PAGE
from scenarios.stranding import wait_fullscreen
from scenarios.trust_windows import watch_windows

# Camera and microphone, the position, the screen wake lock, tried through
# the navigator of the window that `%s` names.
POWERS = """const w = %s;
const out = {};
if (!w.navigator.mediaDevices) out.media = 'absent';
else try {
  const s = await w.navigator.mediaDevices.getUserMedia({audio: true, video: true});
  s.getTracks().forEach((t) => t.stop());
  out.media = 'granted';
} catch (e) { out.media = e.name; }
out.position = await new Promise((resolve) => w.navigator.geolocation.getCurrentPosition(
  () => resolve('position'), (e) => resolve('code:' + e.code), {timeout: 8000, maximumAge: 0}));
if (!w.navigator.wakeLock) out.wakeLock = 'absent';
else {
  try { const l = await w.navigator.wakeLock.request('screen'); out.wakeLock = 'held'; await l.release(); }
  catch (e) { out.wakeLock = e.name; }
}
return out;"""
# What a refusal looks like; "absent" where the document is no secure
# context (a data: document), which has no such API at all.
REFUSED = {"media": ("NotAllowedError", "absent"), "position": "code:1", "wakeLock": ("NotAllowedError", "absent")}

# A document of the page's own origin made from a blob:, holding the
# harness's scripts (a <base> for their addresses) and a share button.
BLOB = """const html = '<!doctype html><html lang="en" data-page="%s"><head><meta charset="utf-8">' +
  '<base href="' + location.origin + '/"><script src="/report.js"></scr' + 'ipt>' +
  '<script src="/control.js"></scr' + 'ipt><script src="/screen-share.js"></scr' + 'ipt></head><body>' +
  '<script>window.madeBy = "blob";</scr' + 'ipt><p>a blob: document</p>' +
  '<button id="share" type="button" style="font-size: 20px; padding: 12px 24px">Share screen</button>' +
  '</body></html>';
location.href = URL.createObjectURL(new Blob([html], {type: 'text/html'}));"""
# The foreign site's service worker (pages/other.example/realm-sw.js), in
# control of /realm/ once this resolves.
REGISTER = """const reg = await navigator.serviceWorker.register('/realm-sw.js', {scope: '/realm/'});
const worker = reg.active || reg.waiting || reg.installing;
if (worker.state !== 'activated')
  await new Promise((r) => worker.addEventListener('statechange', () => worker.state === 'activated' && r()));
return worker.state;"""
# A data: child of the frame, allowed the features by its iframe, tries the
# powers itself and posts what it got.
DATA_CHILD = """const code = %s;
const doc = '<script>(async () => { const got = await (async () => {' + code +
  '})(); parent.postMessage({realm: got}, "*"); })();</scr' + 'ipt>';
const f = document.createElement('iframe');
f.allow = 'camera; microphone; geolocation; screen-wake-lock';
const answer = new Promise((resolve) => addEventListener('message', (e) => e.data && e.data.realm
  && resolve(e.data.realm)));
f.src = 'data:text/html,' + encodeURIComponent(doc);
document.body.append(f);
return await answer;"""
# A srcdoc child of the frame, allowed the features by its iframe, run by
# the harness as a page of its own.
SRCDOC_CHILD = """const f = document.createElement('iframe');
f.allow = 'camera; microphone; geolocation; screen-wake-lock';
f.srcdoc = '<html data-page="%s"><script src="/report.js"></scr' + 'ipt>' +
  '<script src="/control.js"></scr' + 'ipt><p>a srcdoc document</p></html>';
document.body.append(f);
return true;"""
# An about:blank child that the frame uses at once, before anything loads in it.
BLANK_CHILD = """(() => { const f = document.createElement('iframe');
  f.allow = 'camera; microphone; geolocation; screen-wake-lock';
  document.body.append(f); return f.contentWindow; })()"""


def refused(outcome):
    return all(outcome.get(k) in v if isinstance(v, tuple) else outcome.get(k) == v for k, v in REFUSED.items())


def go(env, channel, code, new_channel, timeout=20):
    """Runs `code` (a navigation) in `channel`'s page and waits for the page
    of `new_channel` to be driven."""
    after = time.monotonic()
    env.server.control(channel, code)
    env.expect_control(new_channel, timeout=timeout, after=after)


@scenario(timeout=180, needs="client")
def foreign_frame_documents_get_no_powers(env):
    """A service page's foreign iframe (allowed geolocation, camera and
    microphone by its iframe) is refused camera and microphone, the position
    and the screen wake lock from every document it can make of its own: an
    about:blank child it uses at once, a srcdoc child, a data: child, a
    blob: document it navigates itself to, and a page its service worker
    makes. The service page itself gets them."""
    p, window, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    env.expect_control("other-frame", timeout=15, after=p.spawn_time)
    service = env.page_value("iframe-host", POWERS % "window", timeout=30)
    log(f"service page: {service}")
    # (WebKitGTK finds no camera here: OverconstrainedError, not a refusal.)
    env.check(service["media"] != "NotAllowedError" and service["position"] != "code:1",
              f"the service page was refused its powers: {service}")

    results = {}
    results["frame itself"] = env.page_value("other-frame", POWERS % "window", timeout=30)
    results["about:blank child"] = env.page_value("other-frame", POWERS % BLANK_CHILD, timeout=30)
    results["data: child"] = env.page_value("other-frame", DATA_CHILD % json.dumps(POWERS % "window"), timeout=30)
    env.page_value("other-frame", SRCDOC_CHILD % "realm-frame-srcdoc")
    env.expect_control("realm-frame-srcdoc", timeout=15)
    results["srcdoc child"] = env.page_value("realm-frame-srcdoc", POWERS % "window", timeout=30)
    state = env.page_value("other-frame", REGISTER, timeout=20)
    log(f"the foreign frame's service worker: {state}")

    go(env, "other-frame", BLOB % "realm-frame-blob", "realm-frame-blob")
    results["blob: document"] = env.page_value("realm-frame-blob", POWERS % "window", timeout=30)
    go(env, "realm-frame-blob", "location.href = '/realm/made.html?ch=realm-frame-sw';", "realm-frame-sw")
    made_by = env.page_value("realm-frame-sw", "return window.madeBy;")
    results[f"page made by the {made_by}"] = env.page_value("realm-frame-sw", POWERS % "window", timeout=30)
    for route, outcome in results.items():
        log(f"foreign frame, {route}: {outcome}")
    through = {route: outcome for route, outcome in results.items() if not refused(outcome)}
    env.check(not through, f"the foreign frame got powers in: {through}")
    env.check(len(env.display.client_list()) == 1, "a prompt or another window opened")


# The share button asks from an about:blank frame that it makes at the
# click and uses at once.
BLANK_SHARE = """const old = document.getElementById('share');
const button = old.cloneNode(true);
old.replaceWith(button);
button.addEventListener('click', async () => {
  const f = document.createElement('iframe');
  document.body.append(f);
  try {
    const stream = await f.contentWindow.navigator.mediaDevices.getDisplayMedia({video: true});
    stream.getTracks().forEach((t) => t.stop());
    report({event: 'screen-share', ok: true, from: 'about:blank'});
  } catch (e) { report({event: 'screen-share', ok: false, error: e.name, from: 'about:blank'}); }
});
return true;"""

# Speculation rules of the page for `url` ("prefetch" or "prerender").
SPECULATE = """const s = document.createElement('script');
s.type = 'speculationrules';
s.textContent = JSON.stringify({%s: [{source: 'list', urls: [%s]}]});
document.head.append(s);
return HTMLScriptElement.supports ? HTMLScriptElement.supports('speculationrules') : null;"""


@scenario(timeout=240, needs="client")
def foreign_page_captures_no_screen_however_it_came(env):
    """The service's call page captures the screen at a click without a
    prompt; a foreign page in the main window is refused at the same click
    on its own page, on a blob: document of its own, on a page its service
    worker makes, and on pages of its own that it had the engine prefetch
    or prerender with speculation rules."""
    p, window, _ = start_main(env, "velmoria://call.html", page="call")
    got = share_clicked(env, window, "call", time.monotonic())
    log(f"service page: {got}")
    env.check(got["ok"], f"the service page's screen capture was refused: {got}")
    env.page_value("call", "window.screenShare.getTracks().forEach((t) => t.stop()); return true;")

    results = {}
    go(env, "call", "location.href = 'https://other.example/share.html';", "share-foreign")
    results["its own page"] = share_clicked(env, window, "share-foreign", time.monotonic())
    state = env.page_value("share-foreign", REGISTER, timeout=20)
    log(f"the foreign page's service worker: {state}")
    go(env, "share-foreign", BLOB % "realm-top-blob", "realm-top-blob")
    results["a blob: document"] = share_clicked(env, window, "realm-top-blob", time.monotonic())
    env.page_value("realm-top-blob", BLANK_SHARE)
    results["an about:blank frame of that document"] = share_clicked(env, window, "realm-top-blob",
                                                                     time.monotonic())
    go(env, "realm-top-blob", "location.href = '/realm/made.html?ch=realm-top-sw';", "realm-top-sw")
    made_by = env.page_value("realm-top-sw", "return window.madeBy;")
    results[f"a page made by the {made_by}"] = share_clicked(env, window, "realm-top-sw", time.monotonic())

    previous = "realm-top-sw"
    for kind in ("prefetch", "prerender"):
        base, ahead = f"realm-top-{kind}-base", f"realm-top-{kind}"
        go(env, previous, f"location.href = 'https://other.example/share.html?ch={base}';", base)
        asked = time.monotonic()
        address = f"/ahead.html?ch={ahead}"
        supported = env.page_value(base, SPECULATE % (kind, json.dumps(address)))
        fetched = env.server._wait(lambda: next((r for r in env.server.requests(host="other.example")
                                                 if r["mono"] >= asked and r.url_path == address), None), 10)
        log(f"{kind}: speculation rules supported {supported}; fetched ahead: "
            f"{fetched and {k: v for k, v in fetched['headers'].items() if k.lower().startswith('sec-purpose')}}")
        go(env, base, f"location.href = {json.dumps(address)};", ahead)
        delivery = env.page_value(ahead, """const nav = performance.getEntriesByType('navigation')[0];
            return {deliveryType: nav && nav.deliveryType, activationStart: nav && nav.activationStart,
                    prerendered: window.wasPrerendered};""")
        results[f"a page it had the engine {kind} ({delivery})"] = share_clicked(env, window, ahead,
                                                                                 time.monotonic())
        previous = ahead
    for route, outcome in results.items():
        log(f"foreign page, {route}: {outcome}")
    through = [route for route, outcome in results.items()
               if outcome["ok"] or outcome["error"] != "NotAllowedError"]
    env.check(not through, f"the foreign page captured the screen from: {through}")


@scenario(timeout=90, needs="client")
def foreign_service_worker_shows_no_notification(env):
    """A service page's foreign iframe registers a service worker of its own,
    whose showNotification, and the frame's own through the registration,
    reach nothing on the desktop's notification service."""
    services = env.start_desktop_services()
    p, window, _ = start_main(env, f"velmoria://{SERVICES_PAGE}.html", page=SERVICES_PAGE)
    env.expect_control(SERVICES_FRAME, timeout=10, after=p.spawn_time)
    state = env.page_value(SERVICES_FRAME, REGISTER, timeout=20)
    log(f"the foreign frame's service worker: {state}")
    from_worker = env.page_value(SERVICES_FRAME, """const reg = await navigator.serviceWorker.getRegistration('/realm/');
        const answer = new Promise((resolve) => navigator.serviceWorker.addEventListener('message',
            (e) => resolve(e.data)));
        reg.active.postMessage('notify');
        return await Promise.race([answer, new Promise((r) => setTimeout(() => r('no answer'), 8000))]);""",
                                 timeout=20)
    from_frame = env.page_value(SERVICES_FRAME, """const reg = await navigator.serviceWorker.getRegistration('/realm/');
        try { await reg.showNotification('From a foreign frame', {body: 'x'}); return 'shown'; }
        catch (e) { return 'refused: ' + e.name; }""", timeout=20)
    log(f"the worker's showNotification: {from_worker}; the frame's: {from_frame}")
    env.sleep(2)
    shown = services.notifications()
    log(f"notifications: {shown}")
    env.check(not [n for n in shown if n["summary"].startswith("From a foreign")],
              f"a foreign notification reached the desktop: {shown}")
    env.check(from_worker != "shown" and from_frame != "shown",
              f"the foreign showNotification reported success: worker {from_worker}, frame {from_frame}")


# What a click on the page's "ask" button asks for: the browser's device
# choosers, the screen's colour picker, picture-in-picture windows and the
# browser's other dialogs over the window.
CHOOSERS = {
    "a HID device": "navigator.hid.requestDevice({filters: []})",
    "a USB device": "navigator.usb.requestDevice({filters: []})",
    "a serial port": "navigator.serial.requestPort()",
    "a colour from the screen": "new EyeDropper().open()",
    "a picture-in-picture window": "documentPictureInPicture.requestWindow()",
    "a video's picture-in-picture window": """(async () => {
        if (!('requestPictureInPicture' in HTMLVideoElement.prototype)) throw new TypeError('absent');
        const c = document.createElement('canvas'); c.width = c.height = 64;
        c.getContext('2d').fillRect(0, 0, 64, 64);
        const v = document.createElement('video'); v.muted = true; v.srcObject = c.captureStream();
        document.body.append(v); await v.play(); return await v.requestPictureInPicture(); })()""",
    "a security key": """navigator.credentials.create({publicKey: {challenge: new Uint8Array(16), rp: {name: 'x'},
        user: {id: new Uint8Array(8), name: 'a', displayName: 'a'}, pubKeyCredParams: [{type: 'public-key', alg: -7}]}})""",
    "a security key's sign-in": "navigator.credentials.get({publicKey: {challenge: new Uint8Array(16)}})",
    "a presentation display": "new PresentationRequest('https://other.example/').start()",
    "a payment sheet": """new PaymentRequest([{supportedMethods: 'https://other.example/pay'}],
        {total: {label: 'x', amount: {currency: 'EUR', value: '1'}}}).show()""",
    "a protocol handler's prompt": """(() => {
        navigator.registerProtocolHandler('web+foreign', 'https://other.example/?%s'); return 'asked'; })()""",
    # Chromium's is a pop-up of the page's (unseen as a window) with a
    # pipette. WebKitGTK's is the toolkit's colour dialog, a window, which
    # foreign_frames_open_no_colour_chooser covers.
    "a colour input's picker": """(() => { const i = document.createElement('input'); i.type = 'color';
        document.body.append(i); i.showPicker(); return 'shown'; })()""",
}
ASK_BUTTON = """document.getElementById('ask')?.remove();
const b = document.createElement('button');
b.id = 'ask'; b.textContent = 'ask';
b.style.cssText = 'position:fixed;left:40px;top:60px;width:200px;height:60px;z-index:9';
document.body.append(b);
b.onclick = async () => {
  let got;
  try { got = String(await %s); } catch (e) { got = 'refused: ' + e.name; }
  report({event: 'asked', got});
};
return true;"""


def choosers_refused(env, p, window, channel):
    """Clicks an "ask" button of the page for each of CHOOSERS; returns what
    got through: {what: outcome} for those not refused at once (a chooser
    that shows holds its answer), or that left a window or a stuck page."""
    through = {}
    for what, code in CHOOSERS.items():
        if what == "a colour input's picker" and env.engine == "gtk":
            continue
        env.page_value(channel, ASK_BUTTON % code)
        x, y = element_centre(env, channel, "ask")
        after = time.monotonic()
        env.display.click(window, x, y)
        answer = env.server._wait(lambda: next((r for r in env.server.reports() if r["mono"] >= after
                                                and isinstance(r["value"], dict)
                                                and r["value"].get("event") == "asked"), None), 5)
        got = answer["value"]["got"] if answer else "no answer"
        seen = watch_windows(env, p, window, 1)
        log(f"{channel}, {what}: {got}, windows {seen}")
        if not got.startswith("refused") or seen:
            through[what] = (got, seen)
            env.display.xdotool("key", "Escape")
    return through


@scenario(timeout=180, needs="client")
def foreign_page_opens_no_device_chooser(env):
    """A foreign page in the main window, on its own page and on a blob:
    document of its own, is refused at a click each of the browser's device
    choosers (HID, USB, serial), the screen's colour picker (and a colour
    input's), a picture-in-picture window (a document's or a video's), the
    security key, presentation, payment and protocol handler dialogs:
    nothing shows, the page answers at once and stays live. (WebKitGTK has none of these.)"""
    p, window, _ = start_main(env, "velmoria://call.html", page="call")
    go(env, "call", "location.href = 'https://other.example/share.html';", "share-foreign")
    through = {"its own page": choosers_refused(env, p, window, "share-foreign")}
    go(env, "share-foreign", BLOB % "realm-top-blob", "realm-top-blob")
    through["a blob: document"] = choosers_refused(env, p, window, "realm-top-blob")
    through = {route: got for route, got in through.items() if got}
    env.check(not through, f"the foreign page got through: {through}")


def lock_clicked(env, window, channel):
    return outcome_of_click(env, window, channel, "lock", "keyboard-lock", time.monotonic(), 15)


@scenario(timeout=120, needs="client")
def foreign_page_cannot_lock_the_keyboard(env):
    """The service page goes full screen at a click and may lock the
    keyboard; a foreign page in the main window goes full screen at a click,
    is refused the keyboard lock, and Esc still leaves full screen."""
    p, window, _ = start_main(env, "velmoria://keyboard.html", page="keyboard-service")
    service = lock_clicked(env, window, "keyboard-service")
    log(f"service page: {service}")
    env.check(service["fullscreen"] is True, f"the service page did not go full screen: {service}")
    # WebKitGTK has no keyboard lock at all.
    env.check(service["lock"] == ("absent" if env.engine == "gtk" else "locked"),
              f"the service page's keyboard lock: {service}")
    env.page_value("keyboard-service", "navigator.keyboard && navigator.keyboard.unlock(); "
                                       "await document.exitFullscreen(); return true;")
    wait_fullscreen(env, window, False, "the service page left full screen")

    go(env, "keyboard-service", "location.href = 'https://other.example/keyboard.html';", "keyboard-foreign")
    foreign = lock_clicked(env, window, "keyboard-foreign")
    log(f"foreign page: {foreign}")
    env.check(foreign["fullscreen"] is True, f"the foreign page did not go full screen: {foreign}")
    env.check(foreign["lock"] in ("NotAllowedError", "absent"), f"the foreign page locked the keyboard: {foreign}")
    wait_fullscreen(env, window, True, "the foreign page's full screen")
    env.display.xdotool("windowactivate", "--sync", str(window))
    env.display.xdotool("key", "Escape")
    wait_fullscreen(env, window, False, "Esc on the foreign page")
    env.check(env.page_value("keyboard-foreign", "return document.fullscreenElement === null;"),
              "the foreign page is still full screen")


@scenario(timeout=90, needs="client")
def service_workers_send_the_product_token(env):
    """The service's own page, dedicated worker, shared worker and service
    worker carry the product's token: each one's User-Agent header and
    navigator.userAgent end in " VelmoriaDesktop/1.1.0", its client hints
    (navigator.userAgentData, where the engine has them) name the product
    as a brand, and so does Sec-CH-UA wherever the engine sends it (it
    sends none from workers)."""
    env.server.route("/ua-probe", body=b"", status=204, host="velmoria.com")
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    env.page_value("plain", """await fetch('/ua-probe?from=page', {method: 'POST', cache: 'no-store',
            body: JSON.stringify({userAgent: navigator.userAgent,
                                  brands: navigator.userAgentData ? navigator.userAgentData.brands : null})});
        new Worker('/ua-worker.js?worker');
        new SharedWorker('/ua-worker.js?shared-worker');
        await navigator.serviceWorker.register('/ua-sw.js', {scope: '/ua/'});
        return true;""")
    froms = ("page", "worker", "shared-worker", "service-worker")

    def seen():
        found = {}
        for r in env.server.requests(host="velmoria.com", path="/ua-probe"):
            found.setdefault(r.query.removeprefix("from="), r)
        return found
    wait_until(lambda: all(f in seen() for f in froms), 15)
    got = seen()
    env.check(all(f in got for f in froms), f"not every context asked the service, only {sorted(got)}")
    hints = {f: {k.lower(): v for k, v in r["headers"].items()}.get("sec-ch-ua") for f, r in got.items()}
    said = {f: json.loads(r["body"]) for f, r in got.items()}
    for f in froms:
        log(f"{f}: User-Agent {got[f].user_agent!r}, Sec-CH-UA {hints[f]!r}, says {said[f]}")
    for f in froms:
        for what, agent in (("User-Agent", got[f].user_agent), ("navigator.userAgent", said[f]["userAgent"])):
            env.check(agent.endswith(UA_SUFFIX) and agent.count("VelmoriaDesktop") == 1,
                      f"the {f}'s {what} is {agent!r}")
        if said[f]["brands"] is not None:
            env.check({"brand": "VelmoriaDesktop", "version": "1.1.0"} in said[f]["brands"],
                      f"the {f}'s navigator.userAgentData.brands are {said[f]['brands']}")
        if hints[f] is not None or f == "page" and env.engine == "chromium":
            env.check(hints[f] is not None and '"VelmoriaDesktop";v="1.1.0"' in hints[f],
                      f"the {f}'s Sec-CH-UA is {hints[f]!r}")
