"""Helpers shared by the client scenarios (not a scenario module itself)."""

import json
import os
import sys
import time
import urllib.parse

SERVICE = "https://velmoria.com"
UA_SUFFIX = " VelmoriaDesktop/1.1.0"
WINDOW_COMMANDS = ["close", "internal_toggle_maximize", "is_maximized", "minimize",
                   "set_decorations", "start_dragging", "toggle_maximize"]
STATE_MEMBERS = ["width", "height", "x", "y", "prev_x", "prev_y",
                 "maximized", "visible", "decorated", "fullscreen"]
# The built-in pages' colours (light, dark).
OFFLINE_COLOURS = {
    "light": {"canvas": "#f6f5fb", "card": "#ffffff", "primary": "#6a4ee0"},
    "dark": {"canvas": "#0f0e17", "card": "#1a1826", "primary": "#7c5cf0"},
}


def log(*args):
    """A line in the scenario's harness.log."""
    print(*args, file=sys.stderr, flush=True)


def refusal(command):
    return f"Command {command} not allowed by ACL"


def wait_until(fn, timeout, interval=0.1):
    """fn()'s first truthy value within `timeout` seconds, else None."""
    deadline = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def serve_rooms(env):
    """/room/<anything> on the service answers with a page that reports its load."""
    env.server.route_page("/room/", "_any/generic.html", host="velmoria.com", prefix=True)


def start_main(env, *args, page=None, href=None, timeout=30, name="velmoria", extra_env=None):
    """Start the client and wait for its main window and the load report of
    its first page. Returns (proc, window id, loaded report)."""
    p = env.start_client(*args, name=name, extra_env=extra_env)
    loaded = env.expect_loaded(timeout, page=page, href=href, after=p.spawn_time)
    channel = page or urllib.parse.urlsplit(loaded["href"]).path
    env.expect_control(channel, timeout=10, after=p.spawn_time)
    window = env.display.wait_for_window(10, pid=p.pid)
    env.check(window is not None, "the client shows no window")
    return p, window, loaded


def first_document_request(env, host="velmoria.com", timeout=30, after=0.0):
    def doc(path):
        return not path.startswith("/__") and path not in ("/report.js", "/control.js", "/favicon.ico")
    return env.expect_request(timeout=timeout, what=f"a page of {host}", host=host, path=doc,
                              mono=lambda m: m >= after)


def element_centre(env, channel, element_id):
    """Centre of an element, in the web view's (= the client area's) pixels."""
    x, y = env.page_value(channel, f"""const r = document.getElementById({json.dumps(element_id)})
        .getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];""")
    return x, y


def wait_frame(env, window, framed, timeout=10, what=""):
    d = env.display
    ok = wait_until(lambda: d.framed(window) if framed else d.frameless(window), timeout)
    env.check(ok, f"{what}: expected the window {'with' if framed else 'without'} the native frame; "
                  f"_MOTIF_WM_HINTS decorations {d.motif_decorations(window)}, "
                  f"_NET_FRAME_EXTENTS {d.frame_extents(window)}")


def stop_client(env, p, timeout=15):
    """SIGTERM (an orderly exit that writes the state file); the exit status."""
    import signal
    if p.running():
        os.kill(p.pid, signal.SIGTERM)
    rc = p.wait(timeout)
    if rc is None:
        p.stop()
        env.fail(f"client still running {timeout}s after SIGTERM")
    return rc


def read_state_text(env):
    env.check(os.path.exists(env.state_file), f"no state file at {env.state_file}")
    with open(env.state_file, "rb") as f:
        return f.read().decode("utf-8")


def check_state_layout(env, text):
    """The state file's exact layout: two-space indentation, one member per
    line, ": " between name and value, members in their fixed order, no
    newline after the last brace. Returns the parsed object."""
    try:
        pairs = json.loads(text, object_pairs_hook=lambda kv: kv)
    except ValueError as e:
        env.fail(f"state file is not JSON ({e}): {text!r}")
    env.check(isinstance(pairs, list), f"state file is not an object: {text!r}")
    records = {}
    for label, members in pairs:
        env.check(isinstance(members, list), f"record {label!r} is not an object")
        names = [k for k, _ in members]
        env.check(names == STATE_MEMBERS, f"record {label!r} has members {names}, want {STATE_MEMBERS}")
        records[label] = dict(members)
    env.check(len(records) == len(pairs), f"a label appears twice: {text!r}")
    expected = json.dumps(records, indent=2) if records else "{}"
    env.check(text == expected, f"state file layout differs from the written layout:\n{text!r}\nwant\n{expected!r}")
    return records


def hex_rgb(colour):
    colour = colour.lstrip("#")
    return tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))


def screenshot_showing(env, name, window, pixels, timeout=10, what="the page"):
    """Screenshot of the window once every (x, y) -> "#rrggbb" of `pixels`
    holds (the engine paints a moment after the load); fails after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        shot = env.screenshot(name, window)
        seen = {xy: env.pixel(shot, *xy) for xy in pixels}
        if all(seen[xy] == hex_rgb(c) for xy, c in pixels.items()):
            return shot
        if time.monotonic() >= deadline:
            env.fail(f"the window does not show {what}: pixels {seen}, want {pixels}")
        time.sleep(0.2)


def outcome_of_click(env, window, channel, element_id, event, after, timeout):
    """Clicks the element of the page on `channel` (a person's click) and
    returns the value of the page's first report of `event` after `after`;
    fails when none comes within `timeout` seconds."""
    x, y = element_centre(env, channel, element_id)
    env.display.click(window, x, y)
    r = env.server._wait(lambda: next((x for x in env.server.reports() if x["mono"] >= after
                                       and isinstance(x["value"], dict)
                                       and x["value"].get("event") == event), None), timeout)
    if r is None:
        env.fail(f"{channel}: no {event} outcome within {timeout}s of the click")
    return r["value"]
