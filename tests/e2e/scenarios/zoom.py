"""The page's zoom is the program's, not the browser's: no key or wheel
changes it, also one that comes right after a click, and a zoom that a
profile remembers for the service is not brought back at start."""

import json
import os
import time

from harness.scenario import scenario
from scenarios._common import serve_rooms, start_main, stop_client, wait_until

# Each right after a click on the page, as a person's quick hand does it.
ZOOM_GESTURES = (
    ("ctrl+plus", ["keydown", "ctrl", "key", "plus", "keyup", "ctrl"]),
    ("ctrl+equal", ["keydown", "ctrl", "key", "equal", "keyup", "ctrl"]),
    ("ctrl+KP_Add", ["keydown", "ctrl", "key", "KP_Add", "keyup", "ctrl"]),
    ("ctrl+wheel", ["keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl"]),
    ("ctrl+minus", ["keydown", "ctrl", "key", "minus", "keyup", "ctrl"]),
    ("ctrl+wheel down", ["keydown", "ctrl", "click", "5", "keyup", "ctrl"]),
    ("ctrl+0", ["keydown", "ctrl", "key", "0", "keyup", "ctrl"]),
)
SCALE = "return [window.devicePixelRatio, window.innerWidth, window.innerHeight];"
# Two frames after the keys: what the browser made of them is in the page.
SETTLED = """const seen = window.__keys || [];
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return [seen.includes('x'), window.devicePixelRatio, window.innerWidth, window.innerHeight];"""
WATCH_KEYS = """window.__keys = [];
addEventListener('keydown', (e) => window.__keys.push(e.key), true); return true;"""


def profile_preferences(env):
    return os.path.join(env.session.data, "com.velmoria.desktop", "chromium", "Default", "Preferences")


def saved_zoom(env):
    """The zooms other than 100 % a browser profile keeps (per storage
    partition: by host, and as the default), if the engine has one."""
    try:
        with open(profile_preferences(env)) as f:
            prefs = json.load(f)
    except (OSError, ValueError):
        return None
    partition = prefs.get("partition", {}) if isinstance(prefs, dict) else {}
    if not isinstance(partition, dict):
        return None
    kept = {}
    for key, hosts in (partition.get("per_host_zoom_levels") or {}).items():
        for host, entry in (hosts or {}).items():
            level = entry.get("zoom_level", 0) if isinstance(entry, dict) else entry
            if level:
                kept[f"{key}/{host}"] = level
    for key, level in (partition.get("default_zoom_level") or {}).items():
        if level:
            kept[f"{key}/default"] = level
    return kept


@scenario(timeout=120, needs="client")
def no_key_or_wheel_zooms_the_page(env):
    """Ctrl+plus (and =, keypad +, minus, 0) and Ctrl+wheel, each pressed at
    once after a click on the service page, four times over: the page's
    device pixel ratio and size stay, and the profile keeps no zoom for
    the service when the program ends."""
    serve_rooms(env)
    p, window, _ = start_main(env, "velmoria://room/zoom")
    channel = "/room/zoom"
    before = env.page_value(channel, SCALE)
    changed = []
    for attempt in range(4):
        for name, gesture in ZOOM_GESTURES:
            env.page_value(channel, WATCH_KEYS)
            # Click, the zoom keys and a marker key in one go, no pause: the
            # page sees the marker after whatever the browser did with the
            # keys before it.
            env.display.xdotool("mousemove", "--window", window, 640, 420, "click", "1", *gesture, "key", "x")
            settled = wait_until(lambda: (lambda v: v if v[0] else None)(env.page_value(channel, SETTLED)), 10)
            env.check(settled is not None, f"{name}: the page never saw the key after it")
            if settled[1:] != before:
                changed.append((attempt, name, settled[1:]))
    env.check(not changed, f"the page's scale {before} changed: {changed}")
    env.check(stop_client(env, p) == 0, "exit status")
    check_profile_dropped_zoom(env)


def check_profile_dropped_zoom(env):
    # Only an engine that keeps such a profile reads (and rewrites) it.
    if env.engine != "chromium":
        return
    kept = saved_zoom(env)
    env.check(not kept, f"the profile keeps a zoom: {kept}")


@scenario(timeout=90, needs="client")
def a_zoom_saved_in_the_profile_is_not_brought_back(env):
    """A profile whose preferences hold a zoom for the service's host (and
    a default zoom), as the browser saves them: the service page shows at
    100 %, filling the window."""
    serve_rooms(env)
    path = profile_preferences(env)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump({"partition": {
            "default_zoom_level": {"x": 2.0},
            "per_host_zoom_levels": {"x": {"velmoria.com": {"last_modified": "13370000000000000",
                                                            "zoom_level": 3.0}}}}}, f)
    p, window, _ = start_main(env, "velmoria://room/saved")
    ratio, width, height = env.page_value("/room/saved", SCALE)
    client = env.display.geometry(window)
    env.check(ratio == 1 and (width, height) == (client["width"], client["height"]),
              f"the page shows at ratio {ratio}, {width}x{height} CSS pixels in a "
              f"{client['width']}x{client['height']} window")
    env.check(stop_client(env, p) == 0, "exit status")
    check_profile_dropped_zoom(env)


@scenario(timeout=120, needs="client")
def a_zoom_key_that_came_while_a_page_loaded_is_undone_at_once(env):
    """A click on a link with Ctrl+plus pressed at once, while the next page
    loads (where Chromium's page has no say over the keys, as the README
    says): whatever the key did, the page that loaded is soon back at
    100 %, filling the window, with no other key pressed."""
    serve_rooms(env)
    p, window, _ = start_main(env, "velmoria://room/zoom")
    channel = "/room/zoom"
    before = env.page_value(channel, SCALE)
    env.display.xdotool("windowactivate", "--sync", window)
    for attempt in range(3):
        nxt = f"/room/zoom-next-{attempt}"
        # The link is drawn before the click that is to land on it.
        env.page_value(channel, f"""const a = document.createElement('a'); a.href = {json.dumps(nxt)};
            a.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;margin:0';
            document.body.append(a);
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            return true;""")
        after = time.monotonic()
        env.display.xdotool("mousemove", "--window", window, 640, 420, "click", "1",
                            "keydown", "ctrl", "key", "plus", "key", "plus", "keyup", "ctrl")
        env.expect_loaded(15, href=f"https://velmoria.com{nxt}", after=after)
        channel = nxt
        # A key after the zoom keys that the page sees: the browser has done
        # with them by then.
        env.page_value(channel, WATCH_KEYS)
        env.display.xdotool("key", "x")
        settled = wait_until(lambda: (lambda v: v if v[0] else None)(env.page_value(channel, SETTLED)), 10)
        env.check(settled is not None, f"{nxt}: the page never saw the key after the zoom keys")
        back = wait_until(lambda: (lambda v: v if v == before else None)(env.page_value(channel, SCALE)), 5)
        env.check(back is not None, f"{nxt}: the page stays at {env.page_value(channel, SCALE)}, not {before}")
    env.check(stop_client(env, p) == 0, "exit status")
    check_profile_dropped_zoom(env)
