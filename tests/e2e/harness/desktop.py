"""A throw-away user session: HOME and the XDG folders in the private work
folder, and a default handler for https, http, mailto, tel and velmoria that
logs every URL GIO asks it to open (g_app_info_launch_default_for_uri finds it
through mimeapps.list).

A scheme's handler can also forward the URL to a program after logging it
(`forward(scheme, argv)`), e.g. velmoria links back into the client as a
real desktop would do.
"""

import json
import os
import shlex
import time

SCHEMES = ["https", "http", "mailto", "tel", "velmoria"]
DESKTOP_ID = "e2e-url-logger.desktop"

_LOGGER = """#!/bin/sh
# Logs one line per URL: <seconds since epoch> TAB <url>
for u in "$@"; do
  printf '%s\\t%s\\n' "$(date +%s.%N)" "$u" >> {log}
done
scheme=$(printf '%s' "$1" | sed 's/:.*//' | tr 'A-Z' 'a-z')
if [ -x {fwd}/"$scheme" ]; then exec {fwd}/"$scheme" "$@"; fi
exit 0
"""


class Session:
    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.cache = os.path.join(self.home, ".cache")
        self.runtime = os.path.join(root, "runtime")
        self.opened_log = os.path.join(root, "opened-urls.log")
        self.forward_dir = os.path.join(root, "forward")
        self.tmp = os.path.join(root, "tmp")
        for d in (self.config, self.data, self.cache, self.runtime, self.forward_dir, self.tmp,
                  os.path.join(self.data, "applications")):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        open(self.opened_log, "a").close()
        self._write_handler()

    def _write_handler(self):
        logger = os.path.join(self.root, "url-logger.sh")
        with open(logger, "w") as f:
            f.write(_LOGGER.replace("{log}", shlex.quote(self.opened_log))
                           .replace("{fwd}", shlex.quote(self.forward_dir)))
        os.chmod(logger, 0o755)
        mimes = [f"x-scheme-handler/{s}" for s in SCHEMES]
        with open(os.path.join(self.data, "applications", DESKTOP_ID), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=E2E URL logger\n"
                    f"Exec={logger} %u\nNoDisplay=true\nTerminal=false\n"
                    f"MimeType={';'.join(mimes)};\n")
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for m in mimes:
                f.write(f"{m}={DESKTOP_ID}\n")
            f.write("\n[Added Associations]\n")
            for m in mimes:
                f.write(f"{m}={DESKTOP_ID};\n")

    def forward(self, scheme, argv):
        """After logging, hand `scheme` URLs to argv + [url]."""
        path = os.path.join(self.forward_dir, scheme.lower())
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexec " + " ".join(shlex.quote(a) for a in argv) + ' "$@"\n')
        os.chmod(path, 0o755)

    def environment(self, base):
        env = {k: v for k, v in base.items()
               if not k.lower().endswith("_proxy") and not k.startswith(("XDG_", "DBUS_", "WAYLAND"))}
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data,
            "XDG_CACHE_HOME": self.cache,
            "XDG_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.tmp,
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            # No session bus: a dead address makes every D-Bus attempt fail at
            # once (unset, GLib may try to autolaunch one through X11).
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.runtime}/no-session-bus",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "GSETTINGS_BACKEND": "memory",
            "GDK_BACKEND": "x11",
            "LANG": base.get("LANG", "C.UTF-8") if base.get("LANG") not in (None, "", "C", "POSIX") else "C.UTF-8",
            "TZ": "UTC",
        })
        env.pop("LC_ALL", None)
        return env

    def opened_urls(self):
        """[(epoch seconds, url)] in the order the handler was started."""
        out = []
        with open(self.opened_log, "r", errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                if "\t" in line:
                    t, url = line.split("\t", 1)
                    out.append((float(t), url))
        return out

    def wait_for_opened(self, timeout, predicate=lambda url: True):
        deadline = time.monotonic() + timeout
        while True:
            for t, url in self.opened_urls():
                if predicate(url):
                    return url
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.05)


class DesktopServices:
    """The stand-in notification and screen-saver services (one process of
    Debian's python3, harness/desktop_services.py) on the scenario's session
    bus: what they were asked (`calls`, `notifications`, `wait_for`) and the
    user's clicks on a notification (`click`, `dismiss`)."""

    PYTHON = "/usr/bin/python3"  # python3-dbus and python3-gi are Debian's

    def __init__(self, env, timeout=10):
        self.env = env
        self.log_path = os.path.join(env.artifacts, "desktop-services.jsonl")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "desktop_services.py")
        self.proc = env.start([self.PYTHON, script, self.log_path], name="desktop-services")
        if not self.wait_for(lambda r: r.get("ready"), timeout):
            raise RuntimeError(f"the stand-in desktop services did not start: {self.proc.log_text()}")

    def records(self):
        try:
            with open(self.log_path) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def calls(self, name):
        return [r for r in self.records() if r.get("call") == name]

    def notifications(self):
        return self.calls("Notify")

    def wait_for(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        while True:
            for record in self.records():
                if predicate(record):
                    return record
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.05)

    def _test_call(self, method, *args):
        argv = ["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                "--object-path", "/org/freedesktop/Notifications",
                "--method", f"org.velmoria.TestDesktop.{method}", *[str(a) for a in args]]
        p = self.env.start(argv, name=f"gdbus-{method.lower()}")
        if p.wait(10) != 0:
            raise RuntimeError(f"gdbus {method} failed: {p.log_text()}")

    def click(self, notification_id, token=""):
        """The user clicks the notification; with `token`, the service sends
        it as the click's activation token first."""
        self._test_call("Click", int(notification_id), json.dumps(token))

    def dismiss(self, notification_id):
        self._test_call("Dismiss", int(notification_id))
