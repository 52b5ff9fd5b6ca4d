"""Xvfb and openbox, started inside the network namespace, and helpers that
read window properties and take screenshots."""

import os
import re
import time

from . import procs

SCREEN = "1920x1080x24"


class Display:
    def __init__(self, env, log_dir, artifacts, screen=None):
        self.env = dict(env)
        self.screen = screen or SCREEN
        self.log_dir = log_dir
        self.artifacts = artifacts
        self.name = None
        self.xvfb = None
        self.wm = None

    def start(self, timeout=15):
        # -nolisten unix keeps only the abstract socket (private to this network
        # namespace); with -nolock nothing at all is written to the host's /tmp.
        r, w = os.pipe()
        self.xvfb = procs.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen,
                                 "-nolisten", "tcp", "-nolisten", "unix", "-nolock", "-noreset",
                                 "+extension", "RANDR"],
                                name="Xvfb", env=self.env, pass_fds=(w,),
                                log_path=os.path.join(self.log_dir, "xvfb.log"))
        os.close(w)
        number = self._read_display_number(r, timeout)
        os.close(r)
        self.name = f":{number}"
        self.env["DISPLAY"] = self.name
        self.wm = procs.spawn(["openbox", "--sm-disable"], name="openbox", env=self.env,
                              log_path=os.path.join(self.log_dir, "openbox.log"))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self._wm_ready():
                return self
            if not self.wm.running():
                raise RuntimeError(f"openbox exited ({self.wm.returncode}): {self.wm.log_text()[-500:]}")
            time.sleep(0.05)
        raise RuntimeError("openbox did not take the screen in time")

    def _read_display_number(self, fd, timeout):
        import select
        buf = b""
        deadline = time.monotonic() + timeout
        while not buf.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise RuntimeError(f"Xvfb did not start: {self.xvfb.log_text()[-500:]}")
            chunk = os.read(fd, 16)
            if not chunk:
                raise RuntimeError(f"Xvfb exited ({self.xvfb.poll()}): {self.xvfb.log_text()[-500:]}")
            buf += chunk
        return int(buf.strip())

    def _wm_ready(self):
        rc, out, _ = self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
        return rc == 0 and "window id" in out

    def stop(self):
        for p in (self.wm, self.xvfb):
            if p:
                p.stop()

    # ---- X helpers ----------------------------------------------------------
    def x(self, argv, timeout=10, check=True):
        rc, out, err = procs.run(argv, timeout=timeout, env=self.env)
        if check and rc != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({rc}): {err.strip()}")
        return rc, out, err

    def windows(self, pid=None, name=None, only_visible=True):
        """Top-level client windows (ids as ints), by _NET_WM_PID and/or title
        regex. With `pid`, the windows of that process and of every process
        of its tree (an engine that runs as the program's child owns them)."""
        if pid is None:
            return self._search(None, name or ".", only_visible)
        found = self._search(pid, name, only_visible)
        if found:
            return found
        for member in procs.tree(pid):
            if member != pid:
                found += [w for w in self._search(member, name, only_visible)
                          if w not in found and not self._engine_bubble(w)]
        return found

    def _engine_bubble(self, window):
        """A browser engine's own little window (the full-screen exit
        bubble, a menu, a tooltip): override-redirect, transient for another
        window or kept off the taskbar, never one of the program's windows.
        A modal dialog over a window (the print dialog) is one of them, as a
        dialog of the program's own process is."""
        rc, out, _ = self.x(["xwininfo", "-id", str(window)], check=False)
        if rc == 0 and re.search(r"Override Redirect State:\s+yes", out):
            return True
        state = self.wm_state(window)
        if "_NET_WM_STATE_MODAL" in state and "_NET_WM_WINDOW_TYPE_DIALOG" in (self.prop(window, "_NET_WM_WINDOW_TYPE") or ""):
            return False
        if self.prop(window, "WM_TRANSIENT_FOR"):
            return True
        return "_NET_WM_STATE_SKIP_TASKBAR" in state

    def _search(self, pid, name, only_visible):
        argv = ["xdotool", "search"]
        if only_visible:
            argv.append("--onlyvisible")
        if pid is not None:
            argv += ["--pid", str(pid)]
        if name is not None:
            argv += ["--name", name]
        rc, out, _ = self.x(argv, check=False)
        return [int(w) for w in out.split()] if rc == 0 else []

    def wait_for_window(self, timeout, pid=None, name=None, only_visible=True):
        deadline = time.monotonic() + timeout
        while True:
            ws = self.windows(pid=pid, name=name, only_visible=only_visible)
            if ws:
                return ws[0]
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.1)

    def client_list(self):
        """Managed windows from the window manager's _NET_CLIENT_LIST."""
        rc, out, _ = self.x(["xprop", "-root", "_NET_CLIENT_LIST"], check=False)
        return [int(h, 16) for h in re.findall(r"0x[0-9a-fA-F]+", out)] if rc == 0 else []

    def prop(self, window, name):
        """Raw xprop value text of one property, or None when unset."""
        rc, out, _ = self.x(["xprop", "-id", str(window), name], check=False)
        if rc != 0 or "not found" in out or "no such atom" in out:
            return None
        return out.split("=", 1)[1].strip() if "=" in out else out.split(":", 1)[-1].strip()

    def title(self, window):
        v = self.prop(window, "_NET_WM_NAME") or self.prop(window, "WM_NAME")
        return v.strip('"') if v else None

    def wm_state(self, window):
        """Set of _NET_WM_STATE atoms (e.g. _NET_WM_STATE_HIDDEN, ..._MAXIMIZED_VERT)."""
        v = self.prop(window, "_NET_WM_STATE") or ""
        return set(a.strip() for a in v.split(",") if a.strip())

    def frame_extents(self, window):
        """(left, right, top, bottom) drawn by the window manager, or None."""
        v = self.prop(window, "_NET_FRAME_EXTENTS")
        return tuple(int(n) for n in v.split(",")) if v else None

    def motif_decorations(self, window):
        """The decorations field of _MOTIF_WM_HINTS (0 = frameless), or None."""
        v = self.prop(window, "_MOTIF_WM_HINTS")
        if not v:
            return None
        fields = [int(n, 0) for n in v.split(",")]
        return fields[2] if len(fields) > 2 and fields[0] & 2 else None

    def geometry(self, window):
        """dict(x, y, width, height) of the window's client area on the root window."""
        rc, out, _ = self.x(["xwininfo", "-id", str(window)], check=False)
        if rc != 0:
            return None
        get = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", out).group(1))  # noqa: E731
        return {"x": get("Absolute upper-left X"), "y": get("Absolute upper-left Y"),
                "width": get("Width"), "height": get("Height"),
                "map_state": re.search(r"Map State:\s+(\w+)", out).group(1)}

    def stacking(self):
        """Managed windows, bottom to top (_NET_CLIENT_LIST_STACKING)."""
        rc, out, _ = self.x(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], check=False)
        return [int(h, 16) for h in re.findall(r"0x[0-9a-fA-F]+", out)] if rc == 0 else []

    def iconic(self, window):
        """True when the window is minimised: ICCCM WM_STATE Iconic or _NET_WM_STATE_HIDDEN."""
        v = self.prop(window, "WM_STATE") or ""
        return "Iconic" in v or "_NET_WM_STATE_HIDDEN" in self.wm_state(window)

    def framed(self, window):
        """True when the window manager draws a frame around the window."""
        extents = self.frame_extents(window)
        return self.motif_decorations(window) != 0 and extents not in (None, (0, 0, 0, 0))

    def frameless(self, window):
        return self.motif_decorations(window) == 0 and self.frame_extents(window) in (None, (0, 0, 0, 0))

    def colour_box(self, png, colour, fuzz="3%"):
        """Bounding box (x, y, width, height) of the pixels of one colour in a
        PNG file, or None when there is none."""
        rc, out, err = procs.run(["convert", png, "-fuzz", fuzz, "-fill", "black", "+opaque", colour,
                                  "-fill", "white", "-opaque", colour, "-bordercolor", "black",
                                  "-border", "1", "-format", "%@", "info:"],
                                 timeout=20, env=self.env)
        m = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", out.strip()) if rc == 0 else None
        if not m:
            return None
        w, h, x, y = map(int, m.groups())
        return None if w <= 1 or h <= 1 else (x - 1, y - 1, w, h)  # minus the border

    def active_window(self):
        rc, out, _ = self.x(["xdotool", "getactivewindow"], check=False)
        return int(out.strip()) if rc == 0 and out.strip() else None

    def click(self, window, x, y, button=1):
        """Click at (x, y) inside the window's client area."""
        self.xdotool("mousemove", "--window", window, x, y, "click", button)

    def close(self, window):
        """Ask politely, as a user would (openbox's Alt+F4 sends WM_DELETE_WINDOW)."""
        self.xdotool("windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4")

    def minimize(self, window):
        self.xdotool("windowminimize", "--sync", window)

    def xdotool(self, *args):
        return self.x(["xdotool", *map(str, args)])[1]

    def screenshot(self, name, window=None):
        """PNG of the root window (or one window) into the artifacts folder."""
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, name if name.endswith(".png") else name + ".png")
        self.x(["import", "-window", str(window) if window else "root", path], timeout=20)
        return path
