"""The main window as the desktop sees it: its name and class, and its size
and place on a screen of twice the usual density, in the same device pixels
on every engine (and so in the window-state file)."""

import json
import re

from harness.scenario import scenario
from scenarios._common import log, read_state_text, check_state_layout, start_main, stop_client, wait_until

PRODUCT = "Velmoria"
SCREEN = (3840, 2160)
LOGICAL_SIZE = (1280, 800)
LOGICAL_MIN_SIZE = (480, 560)


def names(env, window):
    d = env.display
    return {"WM_NAME": d.prop(window, "WM_NAME"), "_NET_WM_NAME": d.prop(window, "_NET_WM_NAME"),
            "WM_CLASS": d.prop(window, "WM_CLASS")}


def named_as_product(found):
    return (found["WM_NAME"] == f'"{PRODUCT}"' and found["_NET_WM_NAME"] == f'"{PRODUCT}"'
            and found["WM_CLASS"] is not None
            and [c.lower() for c in re.findall(r'"([^"]*)"', found["WM_CLASS"])] == ["velmoria", "velmoria"]
            and found["WM_CLASS"].startswith('"velmoria"'))


@scenario(timeout=60, needs="client")
def main_window_is_named_and_classed_velmoria(env):
    """Both of the main window's names are the product's, whatever the page
    calls itself (also after it renames itself), and its class hint is
    velmoria for the instance as for the class."""
    p, window, _ = start_main(env, "velmoria://desktop.html", page="desktop")
    env.server.control("desktop", "document.title = 'A page that renames itself';")
    env.check(env.page_value("desktop", "return document.title") == "A page that renames itself",
              "the page's title did not change")
    env.sleep(0.5)
    found = wait_until(lambda: (lambda f: f if named_as_product(f) else None)(names(env, window)), 5)
    env.check(found is not None, f"the main window's names are not the product's: {names(env, window)}")
    # The names stay when the page renames itself again.
    env.server.control("desktop", "document.title = 'Renamed again';")
    env.sleep(1.5)
    found = names(env, window)
    env.check(named_as_product(found), f"after a second rename: {found}")
    log(f"names: {found}")
    stop_client(env, p)


def set_xft_dpi(env, dpi):
    """The X resource the desktop's settings give programs (as xrdb would)."""
    env.display.x(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                   f"Xft.dpi:\t{dpi}\n"])


def min_size_hint(env, window):
    text = env.display.x(["xprop", "-id", str(window), "WM_NORMAL_HINTS"], check=False)[1]
    m = re.search(r"minimum size: (\d+) by (\d+)", text)
    return (int(m.group(1)), int(m.group(2))) if m else None


def page_metrics(env):
    return env.page_value("desktop", "return [innerWidth, innerHeight, devicePixelRatio, "
                                     "document.documentElement.scrollWidth, document.documentElement.scrollHeight]")


def opens_in_device_pixels(env, extra_env, want_scale):
    """The window holds 1280x800 of the page's pixels, which is 1280x800
    times the engine's scale in device pixels, centred on the screen; the
    state file keeps device pixels, and a record in device pixels comes back
    as it was written."""
    d = env.display
    p, window, _ = start_main(env, "velmoria://desktop.html", page="desktop", extra_env=extra_env)
    width, height, ratio, scroll_width, scroll_height = page_metrics(env)
    log(f"page: {width}x{height} at {ratio}, scrolls {scroll_width}x{scroll_height}")
    scale = round(ratio * 100) / 100
    env.check(scale == want_scale, f"the page is drawn at scale {ratio}, want {want_scale}")
    want = (round(LOGICAL_SIZE[0] * scale), round(LOGICAL_SIZE[1] * scale))
    place = ((SCREEN[0] - want[0]) // 2, (SCREEN[1] - want[1]) // 2)
    got = wait_until(lambda: (lambda g: g if (g["x"], g["y"], g["width"], g["height"]) == (*place, *want) else None)(
        d.geometry(window)), 5)
    env.check(got is not None, f"the window is {d.geometry(window)}, want {want} at {place} (scale {scale})")
    env.check((width, height) == LOGICAL_SIZE, f"the page sees a window of {width}x{height}, want {LOGICAL_SIZE}")
    env.check(scroll_width <= width and scroll_height <= height,
              f"the page scrolls: {scroll_width}x{scroll_height} in {width}x{height}")
    want_min = (round(LOGICAL_MIN_SIZE[0] * scale), round(LOGICAL_MIN_SIZE[1] * scale))
    env.check(min_size_hint(env, window) == want_min,
              f"the window's smallest size is {min_size_hint(env, window)}, want {want_min}")
    rc = stop_client(env, p)
    env.check(rc == 0, f"exit status after SIGTERM: {rc}")
    main = check_state_layout(env, read_state_text(env))["main"]
    env.check((main["width"], main["height"], main["x"], main["y"]) == (*want, *place),
              f"saved {main}, want {want} at {place}")

    # A record in device pixels (as either engine writes it) comes back as written.
    record = {"width": 2000, "height": 1200, "x": 300, "y": 200, "prev_x": 300, "prev_y": 200,
              "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
    with open(env.state_file, "w") as f:
        json.dump({"main": record}, f, indent=2)
    p, window, _ = start_main(env, "velmoria://desktop.html", page="desktop", extra_env=extra_env,
                              name="velmoria-again")
    got = wait_until(lambda: (lambda g: g if (g["x"], g["y"], g["width"], g["height"]) == (300, 200, 2000, 1200)
                              else None)(d.geometry(window)), 5)
    env.check(got is not None, f"restored as {d.geometry(window)}, want 2000x1200 at (300, 200)")
    width, height = page_metrics(env)[:2]
    env.check((width, height) == (round(2000 / scale), round(1200 / scale)),
              f"the restored page sees {width}x{height} at scale {scale}")
    rc = stop_client(env, p)
    env.check(rc == 0, f"exit status after SIGTERM: {rc}")
    main = check_state_layout(env, read_state_text(env))["main"]
    env.check((main["width"], main["height"], main["x"], main["y"]) == (2000, 1200, 300, 200),
              f"the second run saved {main}")


@scenario(timeout=120, needs="client", screen="3840x2160x24")
def window_in_device_pixels_at_gdk_scale_2(env):
    """GDK_SCALE=2: every engine draws at twice the size and the window is
    2560x1600 device pixels."""
    opens_in_device_pixels(env, {"GDK_SCALE": "2"}, 2)


@scenario(timeout=120, needs="client", screen="3840x2160x24")
def window_in_browser_units_at_xft_dpi_192(env):
    """An Xft.dpi of 192 alone, which Chromium takes as its scale: the window
    is 2560x1600 device pixels, and the page is not cut."""
    set_xft_dpi(env, 192)
    opens_in_device_pixels(env, None, 2)
