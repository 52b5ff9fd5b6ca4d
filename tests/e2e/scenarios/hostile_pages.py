"""What a page that is not the service's own (a foreign frame inside a
service page, its hidden pop-ups, a foreign page in the main window) cannot
do to the client: end it, freeze it with dialogs, or close its window."""

import json

from harness.scenario import scenario
from scenarios._common import refusal, start_main, wait_until
from scenarios.trust_frames import start_on_framed_service_page

# A raw bridge call as the page global would dispatch it, with `args` nested
# `depth` levels; resolves with the relay's reply (or "no reply").
RAW_CALL = """const depth = %d;
const id = 'deep-' + Math.random();
const detail = '{"id":' + JSON.stringify(id) + ',"cmd":%s,"args":{"label":"main","x":'
    + '['.repeat(depth) + ']'.repeat(depth) + '}}';
return await new Promise((resolve) => {
  const timer = setTimeout(() => resolve('no reply'), 8000);
  window.addEventListener('velmoria-bridge:reply', (event) => {
    let reply;
    try { reply = JSON.parse(event.detail); } catch (_) { return; }
    if (!reply || reply.id !== id) return;
    clearTimeout(timer);
    resolve(reply.ok ? {value: reply.value} : {error: reply.error});
  }, true);
  window.dispatchEvent(new CustomEvent('velmoria-bridge:request', {detail}));
});"""
IS_MAXIMIZED = "return await window.velmoriaDesktop.invoke('plugin:window|is_maximized', {label: 'main'});"


def deep_call(env, p, channel, depth, command, timeout=30):
    """The relay's answer to a raw call nested `depth` levels, failing with
    the client's exit status when it ended instead."""
    cid = env.server.control(channel, RAW_CALL % (depth, json.dumps(command)))
    r = env.server.wait_for_report(timeout, lambda v: isinstance(v, dict) and v.get("event") == "result"
                                   and v.get("id") == cid)
    if r is None:
        status = p.wait(1)
        env.fail(f"a call nested {depth} levels from {channel}: "
                 + (f"the client ended with status {status}" if status is not None else "no answer"))
    v = r["value"]
    env.check(v.get("ok"), f"the page's script failed: {v.get('error')}")
    return v.get("value")


@scenario(timeout=90, needs="client")
def deeply_nested_bridge_calls_are_refused(env):
    """A foreign frame's bridge call with arguments nested a million levels
    deep, and one nested 20,000 levels within the size limit: each refused,
    the client stays, and the service page's next good call is answered."""
    p, window = start_on_framed_service_page(env)
    huge = deep_call(env, p, "other-frame", 1000000, "plugin:window|close")
    env.check(huge == {"error": "malformed bridge call: larger than 65536 bytes"},
              f"the million-level call was answered {huge!r}")
    deep = deep_call(env, p, "other-frame", 20000, "plugin:window|close")
    env.check(deep == {"error": refusal("plugin:window|close")}, f"the foreign frame's deep call: {deep!r}")
    # The service page may call is_maximized: its deep call is refused for
    # its arguments, and nothing runs.
    own = deep_call(env, p, "iframe-host", 20000, "plugin:window|is_maximized")
    env.check(own == {"error": "invalid arguments for plugin:window|is_maximized: nested too deeply"},
              f"the service page's deep call: {own!r}")
    env.check(env.page_value("iframe-host", IS_MAXIMIZED) is False, "the next good call was not answered false")
    env.check(p.running() and env.display.windows(pid=p.pid) == [window], "the main window is gone")


def other_windows(env, p, main):
    return [w for w in env.display.windows(pid=p.pid) if w != main]


@scenario(timeout=90, needs="client")
def hidden_popups_show_no_dialogs(env):
    """A foreign frame's hidden pop-up asked to print three times, and for
    alert, confirm and prompt: no dialog opens, the calls return at once as
    dismissed, and the service page still answers."""
    p, window = start_on_framed_service_page(env)
    result = env.page_value("other-frame", """const w = window.open();
        for (let i = 0; i < 3; i++) w.print();
        const answers = [w.alert('x'), w.confirm('x'), w.prompt('x')];
        return answers;""", timeout=20)
    env.check(result == [None, False, None], f"the hidden pop-up's dialogs answered {result!r}")
    env.sleep(1)
    extra = other_windows(env, p, window)
    env.check(not extra, f"windows besides the main window: {[env.display.title(w) for w in extra]}")
    env.check(env.page_value("iframe-host", IS_MAXIMIZED) is False, "the service page does not answer")


@scenario(timeout=120, needs="client")
def a_foreign_frames_dialogs_do_not_loop(env):
    """A foreign frame's print loop in the main window: the first print dialog
    shows; once it is closed, the next two are refused, and the window stays
    usable. Then its confirm loop: the first shows over the page, Escape
    dismisses it, the rest answer false at once."""
    p, window = start_on_framed_service_page(env)
    d = env.display
    env.server.control("other-frame", "const n = []; for (let i = 0; i < 3; i++) { print(); n.push(i); }"
                                      " report({event: 'printed', n});")
    dialog = wait_until(lambda: other_windows(env, p, window), 15)
    env.check(dialog, "the first print dialog did not open")
    d.close(dialog[0])
    printed = env.expect_report(15, lambda v: isinstance(v, dict) and v.get("event") == "printed")
    env.check(printed is not None, "the print loop did not end after the first dialog was closed; "
                                   f"windows besides the main one: {other_windows(env, p, window)}")
    env.check(not other_windows(env, p, window), "a second print dialog opened")

    env.server.control("other-frame", "const r = []; for (let i = 0; i < 3; i++) r.push(confirm('again?'));"
                                      " report({event: 'confirmed', r});")
    env.sleep(1.5)  # the first confirm is up, over the page
    d.xdotool("windowactivate", "--sync", window, "key", "Escape")
    confirmed = env.expect_report(15, lambda v: isinstance(v, dict) and v.get("event") == "confirmed")
    env.check(confirmed is not None and confirmed["r"] == [False, False, False],
              f"the confirm loop: {confirmed!r}")
    env.check(env.page_value("iframe-host", IS_MAXIMIZED) is False, "the service page does not answer")
    env.check(p.running() and d.windows(pid=p.pid) == [window], "the main window is gone")


@scenario(timeout=60, needs="client")
def a_foreign_page_cannot_close_the_main_window(env):
    """A foreign top-level page that the service page replaced itself with
    calls window.close(): the client stays, and going back leaves the page
    where it is. WebKitGTK gives that page one history entry, which makes it
    closable by its own script: the client refuses the engine's request.
    Chromium closes such a window itself, without asking the client, so
    there the splash page stays before it in the engine's history (two
    entries: the engine refuses) and the window never goes back to it."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    d = env.display
    env.server.control("plain", "location.replace('https://other.example/untrusted.html');")
    env.expect_control("untrusted", timeout=15, after=p.spawn_time)
    length = env.page_value("untrusted", "return history.length;")
    want = 2 if env.engine == "chromium" else 1
    env.check(length == want, f"history.length is {length}, want {want}")

    def still_there(how):
        env.check(p.running(), f"{how}: the client ended with status {p.wait(1)}")
        env.check(d.windows(pid=p.pid) == [window], f"{how}: the main window closed")
        env.check(env.page_value("untrusted", "return location.host;") == "other.example",
                  f"{how}: the page is gone")

    env.server.control("untrusted", "window.close();")
    env.sleep(2)
    still_there("window.close()")
    env.server.control("untrusted", "history.back();")
    env.sleep(2)
    still_there("history.back()")


@scenario(timeout=60, needs="client")
def a_held_key_is_one_gesture(env):
    """A foreign page that opens a mailto: link on every keydown: a key held
    down for two seconds (the X server repeats it some twenty times) gives one
    launch; pressing it again after the release gives one more."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    env.server.control("plain", "location.replace('https://other.example/untrusted.html');")
    env.expect_control("untrusted", timeout=15, after=p.spawn_time)
    env.page_value("untrusted", """window.n = 0;
        document.addEventListener('keydown', (e) => {
          if (e.key === 'x') window.open('mailto:key' + (++window.n) + '@example.org');
        });
        return true;""")
    d = env.display
    d.xdotool("windowactivate", "--sync", window)
    d.click(window, 600, 500)  # into the page, away from its links
    env.sleep(0.5)
    d.xdotool("keydown", "x")
    env.sleep(2)
    d.xdotool("keyup", "x")
    env.sleep(2)
    repeats = env.page_value("untrusted", "return window.n;")
    opened = [u for u in env.opened_urls() if u.startswith("mailto:key")]
    # The X server repeats the key some twenty times; Chromium passes a
    # repeat on only once the page has handled the last key, and each
    # refused window.open holds the page's script for a while, so there it
    # arrives a few times only. Any repeat at all shows the rule.
    env.check(repeats >= 2, f"the held key was not repeated: {repeats} keydown events")
    env.check(len(opened) == 1, f"a held key ({repeats} keydown events) launched {len(opened)}: {opened[:5]}")
    d.xdotool("key", "x")
    second = env.wait_for_opened(10, lambda u: u.startswith("mailto:key") and u not in opened)
    env.check(second is not None, "a new press after the release launched nothing")
    env.sleep(1)
    total = [u for u in env.opened_urls() if u.startswith("mailto:key")]
    env.check(len(total) == 2, f"two presses launched {len(total)}")
