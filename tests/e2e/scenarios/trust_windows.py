"""Windows that no page opens or moves: a window the program refused never
runs or shows anything, print dialogs follow the window's rule whichever
frame asks, the main window moves only through the bridge, and no window
of the browser's own (developer tools, task manager, history, downloads,
settings) opens from a key, a menu or a page."""

import json

from harness.scenario import scenario
from scenarios._common import element_centre, log, start_main, wait_until


# Windows a toolkit shows by itself over a page (a file input's tooltip on
# WebKitGTK): no window of a page's asking.
PASSING_KINDS = ("_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")


def others(env, p, main):
    return [w for w in env.display.windows(pid=p.pid)
            if w != main and (env.display.prop(w, "_NET_WM_WINDOW_TYPE") or "") not in PASSING_KINDS]


def watch_windows(env, p, main, seconds, close=True):
    """Every window besides the main one seen within `seconds` (polled), each
    closed once seen when `close`, so that a page held by a dialog goes on.
    Returns {window id: title}."""
    seen = {}

    def look():
        for w in others(env, p, main):
            if w not in seen:
                seen[w] = env.display.title(w)
                log(f"a window besides the main one: {w} {seen[w]!r}, "
                    f"{env.display.prop(w, '_NET_WM_WINDOW_TYPE')}, {env.display.geometry(w)}")
                if close:
                    try:
                        env.display.close(w)
                    except (RuntimeError, TimeoutError):
                        pass  # gone meanwhile
        return None

    wait_until(look, seconds, interval=0.2)
    return seen


def to_foreign_page(env, p):
    env.server.control("plain", "location.replace('https://other.example/untrusted.html');")
    env.expect_control("untrusted", timeout=15, after=p.spawn_time)


# document.open with three arguments acts as window.open. What the opener
# then does with what it got: write into it, print it, ask it for an alert.
OPEN_WRITE_PRINT = """const w = document.open(%s, 'w' + Math.random(), 'width=320,height=240');
const r = {got: w === null ? 'null' : typeof w};
if (w) {
  try { w.document.write('<p>written by the opener</p>'); r.written = true; } catch (e) { r.written = String(e); }
  try { w.print(); r.printed = true; } catch (e) { r.printed = String(e); }
  try { r.alert = w.alert('from the opener'); } catch (e) { r.alert = String(e); }
}
report({event: 'opened', ch: %s, r});"""


def refused_window_attempt(env, p, main, channel, address):
    env.server.control(channel, OPEN_WRITE_PRINT % (json.dumps(address), json.dumps(channel)))
    seen = watch_windows(env, p, main, 5)
    done = env.expect_report(10, lambda v: isinstance(v, dict) and v.get("event") == "opened"
                             and v.get("ch") == channel)
    log(f"{channel} document.open({address!r}): {done and done.get('r')}, windows {seen}")
    env.check(not seen, f"{channel}: document.open({address!r}) then write and print showed windows "
                        f"{list(seen.values())} ({done and done.get('r')})")
    env.check(done is not None, f"{channel}: the opener's script did not end")


@scenario(timeout=120, needs="client")
def a_refused_window_never_runs(env):
    """With no press, a foreign frame of a service page and then a foreign
    page in the main window open a window with document.open(url, name,
    features) (an https address, which is handed out, and an empty one, a
    hidden pop-up), write into it and call its print() and alert(): no
    window besides the main one shows, no print dialog among them."""
    p, main, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    env.expect_control("other-frame", timeout=15, after=p.spawn_time)
    for address in ("https://other.example/frame.html?opened", ""):
        refused_window_attempt(env, p, main, "other-frame", address)
    env.server.control("iframe-host", "location.replace('/plain.html');")
    env.expect_control("plain", timeout=15, after=p.spawn_time)
    to_foreign_page(env, p)
    for address in ("https://other.example/frame.html?opened-top", ""):
        refused_window_attempt(env, p, main, "untrusted", address)
    env.check(p.running() and env.display.windows(pid=p.pid) == [main], "the main window is gone")


@scenario(timeout=120, needs="client")
def print_dialogs_are_one_per_window(env):
    """A foreign frame of a service page calls print() from four fresh child
    frames in a row, and from two child frames whose own scripts do not run
    (on them and on itself), with no input: one print dialog at most,
    whichever frame asks; the service page still answers afterwards."""
    p, main, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    env.expect_control("other-frame", timeout=15, after=p.spawn_time)
    env.server.control("other-frame", """for (let i = 0; i < 4; i++) {
          const f = document.createElement('iframe');
          document.body.appendChild(f);
          f.contentWindow.print();
        }
        // Frames whose own scripts do not run: their print, on them and on this frame.
        for (let i = 0; i < 2; i++) {
          const f = document.createElement('iframe');
          f.setAttribute('sandbox', 'allow-same-origin allow-modals');
          document.body.appendChild(f);
          try { f.contentWindow.print(); } catch (e) {}
          try { f.contentWindow.print.call(window); } catch (e) {}
        }
        report({event: 'frames-printed'});""")
    seen = watch_windows(env, p, main, 12)
    done = env.expect_report(10, lambda v: isinstance(v, dict) and v.get("event") == "frames-printed")
    env.check(done is not None, "the print loop did not end")
    env.check(len(seen) <= 1, f"{len(seen)} print dialogs opened from fresh frames: {list(seen.values())}")
    env.check(env.page_value("iframe-host", "return document.title;").startswith("Service page"),
              "the service page does not answer")


# Every way a page has to move or resize its window, also with the
# functions of a fresh frame's realm called on the top window.
MOVE_AND_RESIZE = """const tried = [];
const attempt = (name, fn) => { try { fn(); tried.push(name); } catch (e) { tried.push(name + ': ' + e); } };
attempt('moveTo', () => window.moveTo(0, 0));
attempt('resizeTo', () => window.resizeTo(500, 400));
attempt('moveBy', () => window.moveBy(40, 30));
attempt('resizeBy', () => window.resizeBy(-60, -50));
const f = document.createElement('iframe');
document.body.appendChild(f);
const other = f.contentWindow;
attempt('frame moveTo', () => other.moveTo.call(window, 5, 5));
attempt('frame resizeTo', () => other.resizeTo.call(window, 300, 300));
attempt('frame moveBy', () => other.moveBy.call(window, 20, 20));
attempt('frame resizeBy', () => other.resizeBy.call(window, -40, -40));
// A frame whose own scripts do not run (sandboxed without allow-scripts),
// whose realm the page still reaches.
const still = document.createElement('iframe');
still.setAttribute('sandbox', 'allow-same-origin');
document.body.appendChild(still);
const scriptless = still.contentWindow;
attempt('scriptless frame moveTo', () => scriptless.moveTo.call(window, 15, 15));
attempt('scriptless frame resizeTo', () => scriptless.resizeTo.call(window, 350, 250));
return tried;"""


def geometry_stays(env, main, channel):
    d = env.display
    before = d.geometry(main)
    tried = env.page_value(channel, MOVE_AND_RESIZE)
    env.sleep(2)
    after = d.geometry(main)
    log(f"{channel}: {tried}; before {before}, after {after}")
    keys = ("x", "y", "width", "height")
    env.check(all(before[k] == after[k] for k in keys),
              f"{channel} moved or resized the main window: {before} -> {after} ({tried})")


@scenario(timeout=90, needs="client")
def pages_do_not_move_the_main_window(env):
    """window.moveTo, resizeTo, moveBy and resizeBy (and those of a fresh
    frame called on the top window), from a service page and from a foreign
    page in the main window: the window's place and size stay."""
    p, main, _ = start_main(env, "velmoria://plain.html", page="plain")
    env.sleep(1)  # the window's first geometry has settled
    geometry_stays(env, main, "plain")
    to_foreign_page(env, p)
    env.sleep(1)
    geometry_stays(env, main, "untrusted")


SELECT_HEADING = """const h = document.querySelector('h1');
const range = document.createRange();
range.selectNodeContents(h);
const s = getSelection();
s.removeAllRanges();
s.addRange(range);
const r = h.getBoundingClientRect();
return [Math.round(r.x + Math.min(r.width, 200) / 2), Math.round(r.y + r.height / 2), String(s)];"""


@scenario(timeout=90, needs="client")
def the_selection_menu_has_no_developer_tools(env):
    """A right-click on a selection of the service page, then the menu's last
    item (where the engine puts "Inspect") chosen with the keyboard, and
    each of the first few items: no developer tools, no window besides the
    main one."""
    p, main, _ = start_main(env, "velmoria://plain.html", page="plain")
    d = env.display
    for picks in (["Up"], ["Down"], ["Down", "Down"], ["Up", "Up"]):
        x, y, text = env.page_value("plain", SELECT_HEADING)
        env.check(text.startswith("A service page"), f"nothing selected: {text!r}")
        d.xdotool("windowactivate", "--sync", str(main))
        d.xdotool("mousemove", "--window", str(main), str(x), str(y))
        d.xdotool("click", "3")
        env.sleep(1)
        d.xdotool("key", *picks, "Return")
        seen = watch_windows(env, p, main, 3)
        env.check(not seen, f"the selection menu's item {picks} opened {list(seen.values())}")
        d.xdotool("key", "Escape")
    env.check(p.running() and d.windows(pid=p.pid) == [main], "the main window is gone")


@scenario(timeout=90, needs="client")
def the_context_menu_copies_and_pastes(env):
    """The menu that opens on a selection and on a text field does its
    editing: its first item on the service page's selected heading copies
    it, its first item on an empty text field (paste; cut and copy do not
    apply there) pastes it; a right-click on plain page text opens no menu
    (a key then reaches the page)."""
    p, main, _ = start_main(env, "velmoria://plain.html", page="plain")
    d = env.display
    env.page_value("plain", """const f = document.createElement('input');
        f.id = 'field'; f.style.cssText = 'position:fixed; left:40px; top:300px; width:400px; font-size:20px';
        document.body.append(f); window.keys = []; document.addEventListener('keydown', (e) => keys.push(e.key));
        return true;""")
    x, y, text = env.page_value("plain", SELECT_HEADING)
    d.xdotool("windowactivate", "--sync", str(main))
    d.xdotool("mousemove", "--window", str(main), str(x), str(y))
    d.xdotool("click", "3")
    env.sleep(1)
    d.xdotool("key", "Down", "Return")
    env.sleep(0.5)
    d.xdotool("mousemove", "--window", str(main), "200", "315")
    d.xdotool("click", "1")
    env.sleep(0.3)
    d.xdotool("click", "3")
    env.sleep(1)
    d.xdotool("key", "Down", "Return")
    pasted = wait_until(lambda: env.page_value("plain", "return document.getElementById('field').value;"), 5)
    env.check(pasted == text, f"the menu's copy then paste gave {pasted!r}, want {text!r}")
    env.page_value("plain", "getSelection().removeAllRanges(); document.activeElement.blur(); keys.length = 0;"
                            " return true;")
    d.xdotool("mousemove", "--window", str(main), "700", "200")
    d.xdotool("click", "3")
    env.sleep(1)
    d.xdotool("key", "x")
    keys = wait_until(lambda: env.page_value("plain", "return keys;"), 5)
    env.check(keys == ["x"], f"after a right-click on plain text the page got keys {keys!r}: a menu took them")


BROWSER_WINDOW_KEYS = ["shift+Escape", "ctrl+shift+i", "ctrl+shift+j", "ctrl+shift+c", "F12", "ctrl+h",
                       "ctrl+j", "ctrl+shift+Delete", "ctrl+shift+b", "ctrl+shift+o", "ctrl+shift+a",
                       "alt+f", "alt+e", "ctrl+n", "ctrl+shift+n", "ctrl+t", "ctrl+u", "ctrl+p", "ctrl+s"]


@scenario(timeout=150, needs="client")
def no_browser_window_opens_from_a_key(env):
    """On the service page, and in a foreign frame of it that has the focus:
    Shift+Esc (task manager), the developer tools' keys, history,
    downloads, clearing data, bookmarks, the browser's menus, new windows,
    view source, print and save: no window besides the main one opens."""
    p, main, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    env.expect_control("other-frame", timeout=15, after=p.spawn_time)
    d = env.display
    for where, (x, y) in (("the service page", (900, 60)), ("the foreign frame", (200, 200))):
        opened = {}
        for key in BROWSER_WINDOW_KEYS:
            d.xdotool("windowactivate", "--sync", str(main))
            d.click(main, x, y)
            env.sleep(0.3)
            d.xdotool("key", key)
            seen = watch_windows(env, p, main, 1.5)
            if seen:
                opened[key] = list(seen.values())
            d.xdotool("key", "Escape")
        env.check(not opened, f"keys on {where} opened windows: {opened}")
    env.check(p.running() and d.windows(pid=p.pid) == [main], "the main window is gone")


def chooser_input(kind):
    """A file or colour input, at the page's top-left corner."""
    return f"""const input = document.createElement('input');
input.type = '{kind}'; input.id = 'pick';
input.style.cssText = 'position:fixed;left:10px;top:10px;width:220px;height:60px';
document.body.append(input); return true;"""


def scriptless_chooser_input(kind):
    """The same in a child frame whose own scripts are off, at the frame's
    top-left corner, over what the frame shows."""
    return f"""const f = document.createElement('iframe');
f.setAttribute('sandbox', 'allow-same-origin');
f.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:100px;border:0';
f.srcdoc = '<body style="margin:0"><input type="{kind}" style="width:250px;height:60px">';
document.body.append(f);
await new Promise((resolve) => {{ f.onload = resolve; }}); return true;"""


def foreign_frame_choosers(env, kind):
    """Starts on the service page with a foreign frame and clicks a `kind`
    input of the frame, then one of a scriptless child of it: neither opens
    a window. Returns (client, main window)."""
    p, window, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    env.expect_control("other-frame", timeout=15, after=p.spawn_time)
    env.page_value("other-frame", chooser_input(kind))
    fx, fy = env.page_value("iframe-host", """const r = document.querySelector('iframe').getBoundingClientRect();
        return [Math.round(r.x), Math.round(r.y)];""")
    x, y = element_centre(env, "other-frame", "pick")
    env.display.click(window, fx + x, fy + y)
    seen = watch_windows(env, p, window, 3)
    env.check(not seen, f"the foreign frame's {kind} input opened {seen}")
    env.page_value("other-frame", scriptless_chooser_input(kind))
    env.display.click(window, fx + 60, fy + 30)
    seen = watch_windows(env, p, window, 3)
    env.check(not seen, f"the foreign frame's scriptless child's {kind} input opened {seen}")
    return p, window


def own_chooser_opens(env, p, window, kind):
    env.page_value("iframe-host", chooser_input(kind))
    x, y = element_centre(env, "iframe-host", "pick")
    env.display.click(window, x, y)
    return watch_windows(env, p, window, 8)


MEDIA_NAME = """if (!('mediaSession' in navigator) || typeof MediaMetadata !== 'function') return 'absent';
navigator.mediaSession.metadata = new MediaMetadata({title: 'Your session expired', artist: 'other.example'});
const named = navigator.mediaSession.metadata;
return named ? named.title : null;"""


@scenario(timeout=120, needs="client")
def foreign_frames_open_no_file_chooser_and_name_no_media_controls(env):
    """A person's click on a file input of a service page's foreign frame
    (or of a child frame of it whose scripts are off) opens no file chooser,
    and the frame's media session names nothing the
    desktop's media controls would show; the service page's own file input
    opens the chooser at a click, and its media session keeps its name."""
    p, window = foreign_frame_choosers(env, "file")

    named = env.page_value("other-frame", MEDIA_NAME)
    log(f"the foreign frame's media session: {named!r}")
    env.check(named in (None, "absent"), f"the foreign frame named its media session {named!r}")
    own = env.page_value("iframe-host", MEDIA_NAME)
    env.check(own in ("Your session expired", "absent"), f"the service page's media session: {own!r}")

    # The service page's own: the chooser opens (which also shows that a
    # chooser would be seen here).
    env.check(own_chooser_opens(env, p, window, "file"), "the service page's file input opened no chooser")


@scenario(timeout=120, needs="client")
def foreign_frames_open_no_colour_chooser(env):
    """The same for a colour input, whose chooser is the toolkit's colour
    dialog on WebKitGTK. Chromium's colour pop-up is drawn inside the
    window, no window of its own, for anybody (the realm lock's refusal of
    it is trust_realms.foreign_page_opens_no_device_chooser's)."""
    p, window = foreign_frame_choosers(env, "color")
    seen = own_chooser_opens(env, p, window, "color")
    if env.engine == "gtk":
        env.check(seen, "the service page's colour input opened no chooser")
    else:
        env.check(not seen, f"the service page's colour input opened {seen}")
