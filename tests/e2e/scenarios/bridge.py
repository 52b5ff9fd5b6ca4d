"""The script bridge as pages see it: the seven window commands for the
service's pages in the main window, refusals with the exact text elsewhere."""

import json
import time

from harness.scenario import scenario
from scenarios._common import WINDOW_COMMANDS, log, refusal, start_main, wait_frame, wait_until

INVOKE = """const inv = (command, args) => window.velmoriaDesktop.invoke(command, Object.assign({label: 'main'}, args || {}));
"""


def call(env, channel, command, args=None):
    """(ok, value or error) of one raw bridge call from the page."""
    return env.run_in_page(channel, INVOKE + f"return await inv({json.dumps(command)}, {json.dumps(args or {})});")


def passes(env, channel, command, args=None):
    ok, value = call(env, channel, command, args)
    env.check(ok, f"{command} from {channel} was refused: {value}")
    return value


def refused(env, channel, command, args=None):
    ok, value = call(env, channel, command, args)
    env.check(not ok and value == refusal(command),
              f"{command} from {channel}: {'passed with ' + repr(value) if ok else repr(value)}, "
              f"want the refusal {refusal(command)!r}")


@scenario(timeout=90, needs="client")
def bridge_window_commands_on_a_service_page(env):
    """All seven window commands pass (is_maximized answers a boolean, close
    last); unmaximize, hide and plugin:opener|open_url are refused."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    d = env.display
    wait_frame(env, window, framed=True, what="plain service page")
    maximised = lambda: {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= d.wm_state(window)  # noqa: E731

    env.check(passes(env, "plain", "plugin:window|is_maximized") is False, "is_maximized is not false at first")
    passes(env, "plain", "plugin:window|toggle_maximize")
    env.check(wait_until(maximised, 5), f"toggle_maximize did not maximise: {d.wm_state(window)}")
    env.check(passes(env, "plain", "plugin:window|is_maximized") is True, "is_maximized is not true when maximised")
    passes(env, "plain", "plugin:window|internal_toggle_maximize")
    env.check(wait_until(lambda: not maximised(), 5), f"internal_toggle_maximize did not restore: {d.wm_state(window)}")
    env.check(passes(env, "plain", "plugin:window|is_maximized") is False, "is_maximized is not false after restore")

    passes(env, "plain", "plugin:window|set_decorations", {"value": False})
    wait_frame(env, window, framed=False, what="set_decorations false")
    passes(env, "plain", "plugin:window|set_decorations", {"value": True})
    wait_frame(env, window, framed=True, what="set_decorations true")

    before = d.geometry(window)
    passes(env, "plain", "plugin:window|start_dragging")  # no button held: nothing moves
    env.sleep(0.3)
    env.check(d.geometry(window) == before, f"start_dragging without a held button moved the window: {d.geometry(window)}")

    for command, args in (("plugin:window|unmaximize", {}), ("plugin:window|hide", {}),
                          ("plugin:opener|open_url", {"url": "https://other.example/opened"}),
                          ("plugin:window|set_title", {"value": "x"}),
                          ("plugin:deep-link|get_current", {}),
                          ("plugin:window-state|save_window_state", {"flags": 39})):
        refused(env, "plain", command, args)
    env.check(d.windows(pid=p.pid) == [window], "the window was hidden")
    env.check(d.title(window) == "Velmoria", f"title {d.title(window)!r}")
    env.check(not env.opened_urls(), f"handed out: {env.opened_urls()}")

    passes(env, "plain", "plugin:window|minimize")
    env.check(wait_until(lambda: d.iconic(window), 5), "minimize did not minimise")
    env.server.control("plain", INVOKE + "inv('plugin:window|close');")  # the page goes: no answer
    rc = p.wait(15)
    env.check(rc == 0, f"exit status after close: {rc}")


@scenario(timeout=60, needs="client")
def bridge_refused_to_foreign_pages_and_frames(env):
    """A cross-origin other.example frame inside a service page, and the
    other.example page itself, are refused set_decorations (and the rest)."""
    p, window, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    env.expect_loaded(15, page="other-frame")
    d = env.display
    wait_frame(env, window, framed=False, what="service page with data-desktop")
    env.check(passes(env, "iframe-host", "plugin:window|is_maximized") is False, "the service page itself")
    for command, args in (("plugin:window|set_decorations", {"value": True}), ("plugin:window|is_maximized", {}),
                          ("plugin:window|minimize", {})):
        refused(env, "other-frame", command, args)
    ok, err = env.run_in_page("other-frame", "return await window.velmoriaDesktop.window.getCurrentWindow().setDecorations(true);")
    env.check(not ok and err == refusal("plugin:window|set_decorations"), f"frame's setDecorations(true): {ok} {err!r}")
    env.sleep(0.3)
    env.check(d.frameless(window) and not d.iconic(window), "the frame's calls changed the window")

    after = time.monotonic()
    env.server.control("iframe-host", "location.href = 'https://other.example/untrusted.html';")
    env.expect_loaded(15, page="untrusted", after=after)
    wait_frame(env, window, framed=True, what="other.example")
    for command in WINDOW_COMMANDS:
        refused(env, "untrusted", f"plugin:window|{command}", {"value": False} if command == "set_decorations" else {})
    env.sleep(0.3)
    env.check(d.framed(window) and not d.iconic(window) and p.running(), "the refused calls changed the window")


POPUP_PROBE = r"""
const w = window.open();
const result = new Promise((resolve) => {
  window.addEventListener('message', (e) => { if (e.source === w) resolve(e.data); });
});
w.document.write(`<script>
(async () => {
  const out = {bridge: typeof window.velmoriaDesktop, results: {}};
  const b = window.velmoriaDesktop;
  if (b) {
    out.label = b.window.getCurrentWindow().label;
    for (const c of COMMANDS) {
      try { await b.invoke('plugin:window|' + c, {label: 'main', value: false}); out.results[c] = 'passed'; }
      catch (e) { out.results[c] = String(e); }
    }
    try { await b.window.getCurrentWindow().setDecorations(false); out.own = 'passed'; }
    catch (e) { out.own = String(e); }
  }
  window.opener.postMessage(out, '*');
})();
<\/script>`);
w.document.close();
const out = await result;
out.closedAfter = w.closed;
return out;
"""


@scenario(timeout=60, needs="client")
def bridge_refused_in_a_popup(env):
    """A script written into a window.open() pop-up calls every window
    command through its own bridge: each is refused, the main window is left
    alone."""
    p, window, _ = start_main(env, "velmoria://desktop.html", page="desktop")
    d = env.display
    wait_frame(env, window, framed=False, what="service page with data-desktop")
    order = [c for c in WINDOW_COMMANDS if c != "close"] + ["close"]
    out = env.page_value("desktop", POPUP_PROBE.replace("COMMANDS", json.dumps(order)), timeout=20)
    log(f"pop-up probe: {out}")
    # Without the bridge global in the pop-up no call is made and every
    # refusal check below would pass unseen: the probe must have reached it.
    env.check(out.get("bridge") == "object",
              f"the pop-up's script saw no bridge global ({out.get('bridge')!r}): nothing was called there")
    for c in order:
        env.check(out["results"].get(c) == refusal(f"plugin:window|{c}"),
                  f"{c} from the pop-up: {out['results'].get(c)!r}")
    env.check(out.get("own") == refusal("plugin:window|set_decorations"), f"own setDecorations: {out.get('own')!r}")
    # Its refused close left the pop-up open.
    env.check(out.get("closedAfter") is False, f"the pop-up closed after its refused calls: {out.get('closedAfter')!r}")
    env.sleep(0.5)  # the pop-up's document has no data-desktop: nothing may bring the frame back
    env.check(d.frameless(window) and not d.iconic(window) and "_NET_WM_STATE_MAXIMIZED_VERT" not in d.wm_state(window),
              f"the pop-up's calls changed the main window: motif {d.motif_decorations(window)}, "
              f"state {d.wm_state(window)}, iconic {d.iconic(window)}")
    env.check(p.running() and d.windows(pid=p.pid) == [window], "windows changed")


REWRITE = r"""
document.open();
document.write(`<!doctype html><html data-desktop><body><script>
window.velmoriaDesktop.invoke('plugin:window|is_maximized', {label: 'main'}).then(
  (v) => fetch('/__report', {method: 'POST', body: JSON.stringify({event: 'rewritten', ok: true, value: v})}),
  (e) => fetch('/__report', {method: 'POST', body: JSON.stringify({event: 'rewritten', ok: false, error: String(e)})}));
<\/script></body></html>`);
document.close();
"""


@scenario(timeout=60, needs="client")
def bridge_works_after_a_page_rewrites_itself(env):
    """A service page that replaces its document (document.open and write)
    still reaches the bridge from the new document."""
    p, window, _ = start_main(env, "velmoria://desktop.html", page="desktop")
    wait_frame(env, window, framed=False, what="service page with data-desktop")
    env.server.control("desktop", REWRITE)
    out = env.expect_report(15, lambda v: isinstance(v, dict) and v.get("event") == "rewritten",
                            what="the rewritten document's bridge call")
    env.check(out.get("ok") is True and out.get("value") is False, f"is_maximized from the new document: {out}")
    env.check(env.display.frameless(window), "the frame came back")
