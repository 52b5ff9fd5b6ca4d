"""The desktop's services for the service's pages, through stand-ins on a
private session bus (harness/desktop_services.py), for any engine:
notifications shown by the desktop's notification service, whose click
reaches the page and brings the window forward; the screen wake lock held
through the desktop's screen saver. A foreign frame or page gets neither."""

import json
import time

from harness.scenario import scenario
from scenarios._common import log, start_main, wait_until
from scenarios.second_start import check_raised, cover

PAGE = "desktop-services"
FRAME = "foreign-in-service"

# Shows a notification and keeps it (a notification nobody holds may be
# collected); its events are reported.
NOTIFY = """
const n = new Notification(%s, {body: %s});
for (const kind of ["click", "show", "error", "close"])
  n.addEventListener(kind, () => report({event: "notification-" + kind, title: n.title}));
(window.__notifications = window.__notifications || []).push(n);
return {permission: Notification.permission};
"""
STATE = """
let query = null;
try { query = (await navigator.permissions.query({name: "notifications"})).state; }
catch (e) { query = "error " + e.name; }
return {permission: Notification.permission, query};
"""
REQUEST = "return await Notification.requestPermission();"
WAKE_LOCK = """
try {
  const lock = await navigator.wakeLock.request("screen");
  window.__lock = lock;
  return {held: !lock.released};
} catch (e) { return {error: e.name + ": " + e.message}; }
"""


def notify(env, channel, title, body):
    return env.page_value(channel, NOTIFY % (json.dumps(title), json.dumps(body)))


def page_event(env, event, title, after, timeout=10):
    """The page's report of a notification's event, made after `after`."""
    return wait_until(lambda: next((r for r in reports(env, after)
                                               if r.get("event") == event and r.get("title") == title), None),
                                 timeout)


def reports(env, after):
    return [r["value"] for r in env.server.reports()
            if r["mono"] >= after and isinstance(r["value"], dict)]


@scenario(timeout=90, needs="client")
def notification_shows_and_its_click_raises_the_window(env):
    """The service page holds the notification permission without asking;
    its notification reaches the desktop's notification service with the
    product's name, its desktop entry and a default action; a click there
    (with an activation token) reaches the page's click handler and brings
    the minimised, covered main window back, on top and focused, presented
    with that token. The page closing it closes it at the service. A foreign
    frame in the service page and a foreign page show nothing."""
    services = env.start_desktop_services()
    p, window, _ = start_main(env, f"velmoria://{PAGE}.html", page=PAGE)
    state = env.page_value(PAGE, STATE)
    log(f"service page: {state}")
    env.check(state["permission"] == "granted", f"the service page must ask for notifications: {state}")
    env.check(state["query"] == "granted", f"the permission query answers {state['query']}")

    shown = notify(env, PAGE, "Ada is calling", "Join the meeting")
    env.check(shown["permission"] == "granted", f"{shown}")
    n = services.wait_for(lambda r: r.get("call") == "Notify" and r.get("summary") == "Ada is calling", 10)
    env.check(n is not None, f"the notification service got no notification: {services.records()}")
    log(f"Notify: {n}")
    env.check(n["body"] == "Join the meeting", f"body {n['body']!r}")
    env.check(n["app_name"] == "Velmoria", f"app_name {n['app_name']!r}")
    env.check(n["hints"].get("desktop-entry") == "velmoria", f"hints {n['hints']}")
    env.check("default" in n["actions"][0::2], f"no default action: {n['actions']}")

    cover(env)
    env.display.minimize(window)
    env.check(wait_until(lambda: env.display.iconic(window), 5), "could not minimise the main window")
    token = "e2e-notification-1_TIME0"
    after = time.monotonic()
    services.click(n["id"], token)
    env.check(page_event(env, "notification-click", "Ada is calling", after),
              f"the page saw no click event: {reports(env, after)}")
    check_raised(env, window, "notification click")
    env.check(wait_until(lambda: env.display.prop(window, "_NET_STARTUP_ID") == json.dumps(token), 5),
              f"_NET_STARTUP_ID is {env.display.prop(window, '_NET_STARTUP_ID')}, want {token!r}")

    # The page closes its notification: the service is told.
    env.page_value(PAGE, "window.__notifications[0].close(); return true;")
    env.check(services.wait_for(lambda r: r.get("call") == "CloseNotification" and r.get("id") == n["id"], 10),
              f"the service was not told of the close: {services.records()}")

    # A foreign frame inside the service page.
    env.expect_control(FRAME, timeout=10)
    frame_state = env.page_value(FRAME, STATE)
    requested = env.page_value(FRAME, REQUEST)
    log(f"foreign frame: {frame_state}, request: {requested}")
    env.check(frame_state["permission"] != "granted" and frame_state["query"] != "granted"
              and requested != "granted",
              f"the foreign frame holds the notification permission: {frame_state}, {requested}")
    env.run_in_page(FRAME, NOTIFY % (json.dumps("From a foreign frame"), json.dumps("x")))

    # A foreign page in the main window.
    after = time.monotonic()
    env.server.control(PAGE, "location.href = 'https://other.example/untrusted.html';")
    env.expect_loaded(15, page="untrusted", after=after)
    env.expect_control("untrusted", timeout=10, after=after)
    other_state = env.page_value("untrusted", STATE)
    other_requested = env.page_value("untrusted", REQUEST)
    log(f"foreign page: {other_state}, request: {other_requested}")
    env.check(other_state["permission"] != "granted" and other_requested != "granted",
              f"the foreign page holds the notification permission: {other_state}, {other_requested}")
    env.run_in_page("untrusted", NOTIFY % (json.dumps("From a foreign page"), json.dumps("x")))
    env.sleep(2)
    foreign = [r for r in services.notifications() if r["summary"].startswith("From a foreign")]
    env.check(not foreign, f"a foreign notification was shown: {foreign}")
    env.check(len(services.notifications()) == 1, f"notifications: {services.notifications()}")


@scenario(timeout=60, needs="client")
def screen_wake_lock_for_the_service_page_only(env):
    """The service page's screen wake lock is granted and reaches the
    desktop's screen saver (Inhibit; UnInhibit once released); a foreign frame
    in it (allowed the feature by its iframe) is refused."""
    services = env.start_desktop_services()
    p, window, _ = start_main(env, f"velmoria://{PAGE}.html", page=PAGE)
    held = env.page_value(PAGE, WAKE_LOCK)
    log(f"service page: {held}")
    env.check(held.get("held") is True, f"the service page's wake lock was refused: {held}")
    inhibit = services.wait_for(lambda r: r.get("call") == "Inhibit", 10)
    env.check(inhibit is not None, f"the screen saver was not inhibited: {services.records()}")
    log(f"Inhibit: {inhibit}")

    env.expect_control(FRAME, timeout=10)
    refused = env.page_value(FRAME, WAKE_LOCK)
    log(f"foreign frame: {refused}")
    env.check("error" in refused and refused["error"].startswith("NotAllowedError"),
              f"the foreign frame's wake lock was not refused: {refused}")
    env.check(len(services.calls("Inhibit")) == 1, f"inhibits: {services.calls('Inhibit')}")

    env.page_value(PAGE, "await window.__lock.release(); return true;")
    env.check(services.wait_for(lambda r: r.get("call") == "UnInhibit" and r.get("cookie") == inhibit["cookie"], 10),
              f"the inhibit was not lifted: {services.records()}")
