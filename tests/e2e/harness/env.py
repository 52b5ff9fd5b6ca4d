"""What a scenario (or the whole-program benchmark) gets inside the namespace:
the stand-in service, the X display, the throw-away user session, and helpers
to start the programs under test."""

import json
import os
import time

from . import desktop, display, engines, procs, server, signalling
from .scenario import Failure, Skip

E2E_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGES = os.path.join(E2E_DIR, "pages")
APP_IDENTIFIER = "com.velmoria.desktop"


class Env:
    def __init__(self, config, work, artifacts):
        self.config = config
        self.work = work
        self.artifacts = artifacts
        os.makedirs(artifacts, exist_ok=True)
        self.client = config.get("client")
        self.bare_embedder = config.get("bare_embedder")
        self.chromium = config.get("chromium")
        self.engine = config.get("engine", engines.DEFAULT_ENGINE)
        self.session = desktop.Session(os.path.join(work, "session"))
        self.environ = engines.session_environment(self.engine, self.session, config["ca"],
                                                   self.session.environment(os.environ))
        self.server = server.StandInService(os.path.join(artifacts, "requests.jsonl"),
                                            cert=config["cert"], key=config["key"])
        self.server.add_page_dir(PAGES)
        self.signalling = signalling.Signalling().install(self.server)
        self.display = display.Display(self.environ, artifacts, artifacts, screen=config.get("screen"))
        self._bus = None
        self._desktop_services = None
        self.wayland = None

    def start_services(self):
        self.server.start(443, tls=True)
        self.server.start(80, tls=False)
        self.display.start()
        self.environ = self.display.env  # now with DISPLAY
        return self

    def close(self):
        procs.stop_all()
        self.server.close()

    # ---- starting programs --------------------------------------------------
    def start(self, argv, name=None, env=None, extra_env=None):
        """Start a program in the session; its output goes to artifacts/<name>.log."""
        name = name or os.path.basename(argv[0])
        e = dict(env or self.environ)
        e.update(extra_env or {})
        return procs.spawn(list(argv), name=name, env=e,
                           log_path=os.path.join(self.artifacts, f"{name}.log"))

    def start_client(self, *args, name="velmoria", extra_env=None):
        if not self.client or not os.access(self.client, os.X_OK):
            raise Failure(f"client binary not found: {self.client}")
        return self.start([self.client, *args], name=name, extra_env=extra_env)

    def run_client(self, *args, timeout=10, name="velmoria-run"):
        """Run the client to completion; returns (status, seconds) or fails on time-out."""
        p = self.start_client(*args, name=name)
        rc = p.wait(timeout)
        if rc is None:
            p.stop()
            raise Failure(f"{name} {' '.join(args)} still running after {timeout}s")
        return rc, time.monotonic() - p.spawn_time

    def start_bare_embedder(self, url="https://velmoria.com/", name="bare-embedder"):
        if not self.bare_embedder or not os.access(self.bare_embedder, os.X_OK):
            raise Failure(f"bare embedder not found: {self.bare_embedder}")
        return self.start([self.bare_embedder, url], name=name)

    def start_peer_browser(self, url, name="peer"):
        """A headless Chromium of its own (own HOME, NSS store and profile)
        on `url`, with fake camera and microphone: the far end of a call."""
        if not self.chromium or not os.access(self.chromium, os.X_OK):
            raise Failure(f"chromium not found: {self.chromium}")
        session = desktop.Session(os.path.join(self.work, f"session-{name}"))
        environ = session.environment(os.environ)
        engines.trust_test_ca(session.home, self.config["ca"])
        environ["DISPLAY"] = self.display.name
        argv = [self.chromium, "--headless", "--no-first-run", "--no-default-browser-check",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--password-store=basic", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required",
                f"--user-data-dir={os.path.join(session.root, 'profile')}",
                *engines.chromium_switches(), url]
        return self.start(argv, name=name, env=environ)

    def start_session_bus(self):
        """A private D-Bus session bus for scenarios that want one (none by default)."""
        if self._bus:
            return self._bus
        address = f"unix:path={self.session.runtime}/bus"
        r, w = os.pipe()
        self._bus = procs.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 f"--address={address}", f"--print-address={w}"],
                                name="dbus-daemon", env=self.environ, pass_fds=(w,),
                                log_path=os.path.join(self.artifacts, "dbus.log"))
        os.close(w)
        with os.fdopen(r) as f:
            f.readline()
        self.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        return self._bus

    def start_wayland(self):
        """A headless Wayland compositor (harness/wayland.py); the programs
        started afterwards run on it, without DISPLAY."""
        if not self.wayland:
            from . import wayland  # noqa: PLC0415 (only the Wayland scenarios need it)
            self.wayland = wayland.Compositor(self)
            self.environ = self.wayland.environ
        return self.wayland

    def start_desktop_services(self, timeout=10):
        """Stand-ins for the desktop's notification and screen-saver services
        on a private session bus (harness/desktop_services.py)."""
        if self._desktop_services:
            return self._desktop_services
        self.start_session_bus()
        self._desktop_services = desktop.DesktopServices(self, timeout)
        return self._desktop_services

    # ---- observing ----------------------------------------------------------
    def wait_for_request(self, timeout=20, **match):
        return self.server.wait_for_request(timeout, **match)

    def expect_request(self, timeout=20, what=None, **match):
        r = self.server.wait_for_request(timeout, **match)
        if r is None:
            seen = [f"{q['host']}{q['path']}" for q in self.server.requests()][-10:]
            tls = [e["error"] for e in self.server.tls_errors()][-3:]
            self.fail(f"no request {what or match} within {timeout}s; seen: {seen}"
                      + (f"; TLS errors: {tls}" if tls else ""))
        return r

    def expect_report(self, timeout=20, predicate=lambda v: True, what="report"):
        r = self.server.wait_for_report(timeout, predicate)
        if r is None:
            self.fail(f"no {what} within {timeout}s; reports: {[x['value'] for x in self.server.reports()]}")
        return r["value"]

    def expect_loaded(self, timeout=20, page=None, href=None, after=0.0, what=None):
        """The "loaded" report of a page (by data-page and/or a predicate on
        its address), made at or after monotonic time `after`."""
        def want(v):
            return (isinstance(v, dict) and v.get("event") == "loaded"
                    and (page is None or v.get("page") == page)
                    and (href is None or (href(v.get("href", "")) if callable(href) else v.get("href") == href)))
        r = self.server._wait(lambda: next((x for x in self.server.reports()
                                            if x["mono"] >= after and want(x["value"])), None), timeout)
        if r is None:
            loads = [x["value"].get("href") for x in self.server.reports()
                     if isinstance(x["value"], dict) and x["value"].get("event") == "loaded"]
            self.fail(f"no load of {what or page or href} within {timeout}s; loads seen: {loads}")
        return r["value"]

    def expect_control(self, channel, timeout=20, after=0.0):
        """Waits until a page (loaded at or after `after`) polls `channel`."""
        r = self.server._wait(lambda: next((x for x in self.server.reports() if x["mono"] >= after
                                            and isinstance(x["value"], dict)
                                            and x["value"].get("event") == "control-ready"
                                            and x["value"].get("ch") == channel), None), timeout)
        if r is None:
            self.fail(f"no page polls the control channel {channel!r} within {timeout}s")

    def run_in_page(self, channel, code, timeout=15):
        """Run `code` (the body of an async function) in the page that polls
        `channel` (see pages/_any/control.js); returns (ok, value or error text)."""
        cid = self.server.control(channel, code)
        r = self.server.wait_for_report(timeout, lambda v: isinstance(v, dict) and v.get("event") == "result"
                                        and v.get("id") == cid)
        if r is None:
            self.fail(f"page {channel!r} did not run {code[:80]!r} within {timeout}s")
        v = r["value"]
        return (True, v.get("value")) if v.get("ok") else (False, v.get("error"))

    def page_value(self, channel, code, timeout=15):
        """run_in_page, failing the scenario when the script throws or rejects."""
        ok, value = self.run_in_page(channel, code, timeout)
        if not ok:
            self.fail(f"in page {channel!r}, {code[:80]!r} failed: {value}")
        return value

    def page_requests(self, host=None, after=0.0):
        """Requests for documents: everything but the harness's own endpoints
        and the pages' shared scripts."""
        def doc(path):
            return not path.startswith("/__") and path not in ("/report.js", "/control.js", "/favicon.ico")
        match = {"path": doc, "mono": lambda m: m >= after}
        if host is not None:
            match["host"] = host
        return self.server.requests(**match)

    def prefer_dark_scheme(self):
        """Programs started from now on see GTK's dark-theme preference (the
        preference pages read as prefers-color-scheme: dark)."""
        folder = os.path.join(self.session.config, "gtk-3.0")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-application-prefer-dark-theme=true\n")

    def pixel(self, png, x, y):
        """(r, g, b) of one pixel of a PNG file."""
        from . import procs as _procs
        rc, out, err = _procs.run(["convert", png, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                                   f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                                  timeout=20, env=self.environ)
        if rc != 0:
            self.fail(f"cannot read pixel of {png}: {err.strip()}")
        return tuple(int(n) for n in out.strip().split(","))

    @staticmethod
    def closed_port():
        """A port on 127.0.0.1 where nothing listens (connections refused)."""
        return server.closed_port()

    def opened_urls(self):
        return [u for _, u in self.session.opened_urls()]

    def wait_for_opened(self, timeout=10, predicate=lambda url: True):
        return self.session.wait_for_opened(timeout, predicate)

    @property
    def state_file(self):
        return os.path.join(self.session.config, APP_IDENTIFIER, ".window-state.json")

    def read_state(self):
        with open(self.state_file) as f:
            return json.load(f)

    def screenshot(self, name, window=None):
        return self.display.screenshot(name, window)

    def gio_open(self, url, timeout=10):
        """Open url through GIO's default-handler lookup (as the client does)."""
        try:
            rc, out, err = procs.run(["gio", "open", url], timeout=timeout, env=self.environ)
        except TimeoutError as e:
            self.fail(str(e))
        return rc, err

    # ---- verdicts -----------------------------------------------------------
    @staticmethod
    def fail(message):
        raise Failure(message)

    @staticmethod
    def check(condition, message):
        if not condition:
            raise Failure(message)

    @staticmethod
    def skip(reason):
        raise Skip(reason)

    @staticmethod
    def sleep(seconds):
        time.sleep(seconds)

