"""The engine's rendering path: on a machine without a GPU render node (as in
these namespaces) the client starts the engine on its non-DMA-BUF path, and
what users need still works there: a playing video, a canvas animation, a
WebGL context, and built-in pages that look as on the engine's default path."""

import os
import subprocess
import threading

from harness import procs
from harness.scenario import scenario
from harness.server import Response
from scenarios._common import log, start_main, stop_client
from scenarios.offline import offline_shown

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VARIABLE = "WEBKIT_DISABLE_DMABUF_RENDERER"
SPLASH_CANVAS = (0xf6, 0xf5, 0xfb)

MEDIA_CHECKS = """
const canvas = document.createElement('canvas');
canvas.width = 160; canvas.height = 90; document.body.append(canvas);
const ctx = canvas.getContext('2d');
let frames = 0, hue = 0;
const draw = () => { hue = (hue + 7) % 360; ctx.fillStyle = `hsl(${hue} 80% 50%)`;
                     ctx.fillRect(0, 0, 160, 90); frames++; requestAnimationFrame(draw); };
requestAnimationFrame(draw);
const video = document.createElement('video');
video.muted = true; video.autoplay = true; video.playsInline = true;
video.srcObject = canvas.captureStream(30);
document.body.append(video);
await video.play().catch(() => {});
const t0 = video.currentTime, f0 = frames;
await new Promise((r) => setTimeout(r, 1500));
const gl = document.createElement('canvas').getContext('webgl');
return {videoAdvanced: video.currentTime - t0, frames: frames - f0, paused: video.paused,
        webgl: !!gl, webglRenderer: gl ? String(gl.getParameter(gl.RENDERER)) : null};
"""


def web_process_setting(pid):
    """The variable as the client's web process sees it (it inherits the
    client's environment at its start)."""
    for child in procs.tree(pid):
        if child == pid:
            continue
        try:
            with open(f"/proc/{child}/cmdline", "rb") as f:
                if b"WebKitWebProcess" not in f.read():
                    continue
            with open(f"/proc/{child}/environ", "rb") as f:
                env = dict(kv.split(b"=", 1) for kv in f.read().split(b"\0") if b"=" in kv)
        except OSError:
            continue
        value = env.get(VARIABLE.encode())
        return "unset" if value is None else value.decode()
    return None


def media_on(env, extra_env=None):
    p = env.start_client("velmoria://plain.html", extra_env=extra_env)
    env.expect_loaded(30, page="plain", after=p.spawn_time)
    env.expect_control("plain", timeout=10, after=p.spawn_time)
    result = env.page_value("plain", MEDIA_CHECKS, timeout=20)
    setting = web_process_setting(p.pid)
    stop_client(env, p)
    return setting, result


@scenario(timeout=120, needs="client")
def chosen_path_plays_video_animates_and_has_webgl(env):
    """With no render node here the web process runs with the non-DMA-BUF
    path; a video of a canvas stream plays, the canvas animation runs and a
    WebGL context is made. A user's own setting is left as it is."""
    setting, result = media_on(env)
    log(f"chosen path: {VARIABLE}={setting}; {result}")
    env.check(setting == "1", f"the web process runs with {VARIABLE}={setting}")
    env.check(result["videoAdvanced"] > 0.5 and not result["paused"], f"the video does not play: {result}")
    env.check(result["frames"] > 20, f"the canvas animation does not run: {result}")
    env.check(result["webgl"], f"no WebGL context on the chosen path: {result}")

    setting, result = media_on(env, extra_env={VARIABLE: "0"})
    log(f"default path: {VARIABLE}={setting}; {result}")
    env.check(setting == "0", f"the user's {VARIABLE}=0 became {setting}")


def splash_shot(env, name, extra_env=None):
    release = threading.Event()
    with open(os.path.join(HERE, "pages", "velmoria.com", "index.html"), "rb") as f:
        home = f.read()
    env.server.route("/", lambda req: (release.wait(20), Response(200, home))[1], host="velmoria.com")
    p = env.start_client(extra_env=extra_env)
    env.expect_request(timeout=30, what="GET / on velmoria.com", host="velmoria.com", path="/",
                       mono=lambda m: m >= p.spawn_time)
    window = env.display.wait_for_window(10, pid=p.pid)
    env.check(window is not None, "no window while the service loads")
    shot = None
    for _ in range(40):
        shot = env.screenshot(name, window)
        if env.pixel(shot, 10, 10) == SPLASH_CANVAS and env.pixel(shot, 640, 400) != SPLASH_CANVAS:
            break
        env.sleep(0.2)
    release.set()
    stop_client(env, p)
    return shot


def offline_shot(env, name, extra_env=None):
    env.server.stop(443)
    p = env.start_client(extra_env=extra_env)
    window = env.display.wait_for_window(15, pid=p.pid)
    env.check(window is not None, "no window")
    offline_shown(env, window, name)
    env.sleep(0.5)
    shot = env.screenshot(name, window)
    stop_client(env, p)
    env.server.start(443)
    return shot


def differing_share(a, b):
    """Share of pixels that differ by more than a small colour distance."""
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", "6%", a, b, "null:"],
                         capture_output=True, text=True)
    width, height = (int(v) for v in subprocess.run(
        ["identify", "-format", "%w %h", a], capture_output=True, text=True, check=True).stdout.split())
    return float(out.stderr.split()[0]) / (width * height)


@scenario(timeout=180, needs="client")
def built_in_pages_look_the_same_on_both_paths(env):
    """The splash page (its progress line moves, so a little differs) and the
    offline page, on the chosen path and on the engine's default path: at
    most 1% of the pixels differ."""
    for page, shoot in (("splash", splash_shot), ("offline", offline_shot)):
        chosen = shoot(env, f"{page}-chosen-path")
        default = shoot(env, f"{page}-default-path", extra_env={VARIABLE: "0"})
        share = differing_share(chosen, default)
        log(f"{page}: {share:.4%} of the pixels differ between the paths")
        env.check(share <= 0.01, f"the {page} page differs between the paths in {share:.2%} of its pixels")
