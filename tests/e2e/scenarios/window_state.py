"""The window-state file: written at exit in its exact layout, read at the
next start; a corrupt file is ignored and overwritten."""

import json
import os
import time

from harness.scenario import scenario
from scenarios._common import (check_state_layout, log, read_state_text, start_main, stop_client,
                               wait_frame, wait_until)

DEFAULT_SIZE = (1280, 800)
CENTRED = (320, 140)  # 1280x800 centred on the 1920x1080 screen


@scenario(timeout=90, needs="client")
def window_state_saved_and_restored(env):
    """Move and resize, close through the bridge: the file holds the place in
    its exact layout; the next start opens there."""
    p, window, _ = start_main(env, "velmoria://desktop.html", page="desktop")
    d = env.display
    wait_frame(env, window, framed=False, what="service page with data-desktop")
    geo = d.geometry(window)
    env.check((geo["x"], geo["y"], geo["width"], geo["height"]) == (*CENTRED, *DEFAULT_SIZE),
              f"first start: not centred at 1280x800: {geo}")
    d.xdotool("windowmove", "--sync", window, 200, 120)
    d.xdotool("windowsize", "--sync", window, 1000, 700)
    env.check(wait_until(lambda: (lambda g: (g["x"], g["y"], g["width"], g["height"]) == (200, 120, 1000, 700))(
        d.geometry(window)), 5), f"xdotool could not move and resize the window: {d.geometry(window)}")
    env.sleep(0.3)
    env.server.control("desktop", "window.velmoriaDesktop.window.getCurrentWindow().close();")
    rc = p.wait(15)
    env.check(rc == 0, f"exit status after the bridge's close: {rc}")
    text = read_state_text(env)
    log(f"state file:\n{text}")
    records = check_state_layout(env, text)
    env.check(list(records) == ["main"], f"labels {list(records)}")
    main = records["main"]
    got = {k: main[k] for k in ("width", "height", "x", "y", "maximized", "visible", "decorated", "fullscreen")}
    want = {"width": 1000, "height": 700, "x": 200, "y": 120, "maximized": False, "visible": True,
            "decorated": True, "fullscreen": False}
    env.check(got == want, f"saved record {got}, want {want}")

    p2, window2, _ = start_main(env, "velmoria://desktop.html", page="desktop", name="velmoria-again")
    env.check(wait_until(lambda: (lambda g: (g["x"], g["y"], g["width"], g["height"]) == (200, 120, 1000, 700))(
        d.geometry(window2)), 5), f"the next start did not open at the saved place: {d.geometry(window2)}")
    rc = stop_client(env, p2)
    env.check(rc == 0, f"exit status after SIGTERM: {rc}")
    records = check_state_layout(env, read_state_text(env))
    env.check({k: records["main"][k] for k in ("width", "height", "x", "y")} ==
              {"width": 1000, "height": 700, "x": 200, "y": 120}, f"second run saved {records['main']}")


@scenario(timeout=90, needs="client")
def corrupt_window_state_is_ignored_and_overwritten(env):
    """Not JSON, or a record without "prev_x": the window opens at its
    default place and size, and the exit writes a good file."""
    whole = {"width": 900, "height": 600, "x": 50, "y": 60, "prev_x": 50, "prev_y": 60, "maximized": False,
             "visible": True, "decorated": True, "fullscreen": False}
    lacking = {k: v for k, v in whole.items() if k != "prev_x"}
    os.makedirs(os.path.dirname(env.state_file), exist_ok=True)
    for n, content in enumerate(['{"main": {"width": 900,', json.dumps({"main": lacking}, indent=2)]):
        with open(env.state_file, "w") as f:
            f.write(content)
        p, window, _ = start_main(env, "velmoria://desktop.html", page="desktop", name=f"velmoria-{n}")
        geo = env.display.geometry(window)
        env.check((geo["x"], geo["y"], geo["width"], geo["height"]) == (*CENTRED, *DEFAULT_SIZE),
                  f"state file {content[:40]!r}: the window opened at {geo}")
        rc = stop_client(env, p)
        env.check(rc == 0, f"exit status after SIGTERM: {rc}")
        records = check_state_layout(env, read_state_text(env))
        main = records.get("main")
        env.check(main is not None and (main["width"], main["height"]) == DEFAULT_SIZE,
                  f"state file {content[:40]!r} not overwritten with this run's state: {records}")


def outer(d, window):
    g, fe = d.geometry(window), d.frame_extents(window) or (0, 0, 0, 0)
    return g["x"] - fe[0], g["y"] - fe[2], g["width"], g["height"]


@scenario(timeout=120, needs="client")
def maximised_window_state_survives_restarts(env):
    """Closed while maximised: the next starts open maximised, and
    unmaximising gives back the place from before the maximise, also after
    a second restart."""
    d = env.display
    maximised = lambda w: "_NET_WM_STATE_MAXIMIZED_VERT" in d.wm_state(w)  # noqa: E731
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain", name="velmoria-a")
    wait_frame(env, window, framed=True, what="plain service page")
    d.xdotool("windowmove", "--sync", window, 200, 120)
    env.check(wait_until(lambda: outer(d, window)[:2] == (200, 120), 5), f"not moved: {outer(d, window)}")
    place = outer(d, window)
    env.sleep(0.3)
    env.page_value("plain", "await window.velmoriaDesktop.window.getCurrentWindow().toggleMaximize();")
    env.check(wait_until(lambda: maximised(window), 5), "not maximised")
    env.sleep(0.3)
    env.check(stop_client(env, p) == 0, "exit status")
    log("after run a:", read_state_text(env))
    for run in ("b", "c"):
        p, window, _ = start_main(env, "velmoria://plain.html", page="plain", name=f"velmoria-{run}")
        env.check(wait_until(lambda: maximised(window), 5), f"run {run}: did not open maximised: {d.wm_state(window)}")
        env.sleep(0.5)
        if run == "c":
            env.page_value("plain", "await window.velmoriaDesktop.window.getCurrentWindow().toggleMaximize();")
            env.check(wait_until(lambda: not maximised(window), 5), "not restored")
            env.check(wait_until(lambda: outer(d, window) == place, 5),
                      f"run {run}: unmaximised to {outer(d, window)}, want {place} (from before the maximise)")
        env.check(stop_client(env, p) == 0, "exit status")
        log(f"after run {run}:", read_state_text(env))


@scenario(timeout=90, needs="client")
def many_popup_records_never_lose_the_main_window(env):
    """A state file with the main window's record and 3,000 pop-up records,
    written compactly (within the reader's 512 KiB): the client opens at the
    saved place, and the file it writes at exit (in its indented layout) is
    read by the next start, which opens there again."""
    main = {"width": 1000, "height": 700, "x": 200, "y": 120, "prev_x": 200, "prev_y": 120,
            "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
    popup = dict(main, width=300, height=200)
    records = {"main": main, **{f"popup-{i}": popup for i in range(3000)}}
    compact = json.dumps(records, separators=(",", ":"))
    env.check(len(compact) < 512 * 1024, f"the compact file is {len(compact)} bytes")
    os.makedirs(os.path.dirname(env.state_file), exist_ok=True)
    with open(env.state_file, "w") as f:
        f.write(compact)
    d = env.display
    at_saved_place = lambda w: (lambda g: (g["x"], g["y"], g["width"], g["height"]) == (200, 120, 1000, 700))(  # noqa: E731
        d.geometry(w))
    for run in ("first", "second"):
        p, window, _ = start_main(env, "velmoria://desktop.html", page="desktop", name=f"velmoria-{run}")
        env.check(wait_until(lambda: at_saved_place(window), 5),
                  f"{run} start did not open at the saved place: {d.geometry(window)}")
        rc = stop_client(env, p)
        env.check(rc == 0, f"exit status after SIGTERM: {rc}")
        size = os.path.getsize(env.state_file)
        env.check(size <= 512 * 1024, f"the {run} run wrote {size} bytes, more than the reader takes")
        saved = check_state_layout(env, read_state_text(env))
        env.check(saved["main"]["width"] == 1000 and saved["main"]["x"] == 200, f"main saved as {saved['main']}")
