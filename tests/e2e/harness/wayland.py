"""A headless Wayland compositor for the scenarios that run under Wayland:
sway with wlroots' headless backend and its pixman renderer (no GPU, no
input devices), one 1920x1080 output, every window floating at its own size,
a window's activation request (xdg-activation) followed as a desktop does; like
GNOME's compositor it draws no frames (a frame is the toolkit's).

sway refuses to run as root, so it runs as the unprivileged user nobody
(setpriv), in a runtime folder of its own on a tmpfs over /mnt (inside the
private mount namespace: the work folder's parent is not open to nobody);
the programs under test keep the session's runtime folder. They reach it through WAYLAND_DISPLAY (an absolute path) with no
DISPLAY. Windows are read from sway's tree (swaymsg), screenshots taken with
grim.
"""

import json
import os
import time

from . import procs

NOBODY = 65534
CONFIG = """\
output HEADLESS-1 resolution 1920x1080 position 0 0
focus_on_window_activation focus
for_window [app_id=".*"] floating enable
default_border none
default_floating_border none
"""


class Compositor:
    def __init__(self, env, timeout=15):
        self.env = env
        procs.run(["mount", "-t", "tmpfs", "-o", "mode=0755,size=64m", "e2e-wayland", "/mnt"],
                  timeout=10, check=True)
        self.runtime = "/mnt/wayland-runtime"
        os.makedirs(self.runtime, exist_ok=True)
        os.chown(self.runtime, NOBODY, NOBODY)
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.runtime, "sway.config")
        with open(config, "w") as f:
            f.write(CONFIG)
        e = {k: v for k, v in env.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK")}
        e.update({"XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
                  "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_HEADLESS_OUTPUTS": "1"})
        self.proc = procs.spawn(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                                 "sway", "-d", "-c", config],
                                name="sway", env=e, log_path=os.path.join(env.artifacts, "sway.log"))
        deadline = time.monotonic() + timeout
        self.display = self.sock = None
        while time.monotonic() < deadline and not (self.display and self.sock):
            if not self.proc.running():
                raise RuntimeError(f"sway exited ({self.proc.returncode}): {self.proc.log_text()[-800:]}")
            names = os.listdir(self.runtime)
            self.display = next((os.path.join(self.runtime, n) for n in names
                                 if n.startswith("wayland-") and not n.endswith(".lock")), None)
            self.sock = next((os.path.join(self.runtime, n) for n in names if n.startswith("sway-ipc.")), None)
            time.sleep(0.05)
        if not (self.display and self.sock):
            raise RuntimeError(f"sway did not come up: {self.proc.log_text()[-800:]}")
        # The programs under test: the session's environment, on this display.
        self.environ = {k: v for k, v in env.environ.items() if k not in ("DISPLAY", "GDK_BACKEND")}
        self.environ["WAYLAND_DISPLAY"] = self.display
        self.environ["SWAYSOCK"] = self.sock

    def msg(self, *args, kind=None):
        argv = ["swaymsg", "-s", self.sock, "-r"] + (["-t", kind] if kind else []) + list(args)
        rc, out, err = procs.run(argv, timeout=10, env=self.environ)
        if rc != 0:
            raise RuntimeError(f"swaymsg {args} {kind or ''}: {err.strip() or out.strip()}")
        return json.loads(out) if out.strip() else None

    def views(self, pid=None):
        """The windows (sway's view nodes), each a dict of sway's tree."""
        found = []

        def walk(node):
            if node.get("pid") is not None and node.get("type") in ("con", "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.msg(kind="get_tree"))
        return [v for v in found if pid is None or v.get("pid") == pid]

    def wait_for_view(self, timeout, pid=None):
        deadline = time.monotonic() + timeout
        while True:
            views = self.views(pid)
            if views:
                return views[0]
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.1)

    def view(self, view_id):
        return next((v for v in self.views() if v["id"] == view_id), None)

    def focused(self):
        return next((v for v in self.views() if v.get("focused")), None)

    def screenshot(self, name, view=None):
        """PNG of the output (or of one window's area) into the artifacts folder."""
        path = os.path.join(self.env.artifacts, name if name.endswith(".png") else name + ".png")
        argv = ["grim"]
        if view is not None:
            r = view["rect"]
            argv += ["-g", f"{r['x']},{r['y']} {r['width']}x{r['height']}"]
        rc, out, err = procs.run(argv + [path], timeout=20, env=self.environ)
        if rc != 0:
            raise RuntimeError(f"grim: {err.strip()}")
        return path

    def stop(self):
        self.proc.stop()
