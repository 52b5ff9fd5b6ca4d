#!/usr/bin/env python3
"""Which DevTools commands the Chromium backend relies on exist in the
installed browser (some are experimental and change between versions).

Starts Debian's chromium with a throw-away profile and the protocol on a
pipe (fds 3 and 4), calls each command with harmless arguments, and prints
one line per command: "ok", or the browser's error. A command that is
missing answers "'X' wasn't found". Needs a display (DISPLAY, e.g. Xvfb).

    scripts/chromium-probe.py [/usr/bin/chromium]
"""

import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

# Browser-level commands, then those of a page session.
BROWSER = [
    ("Browser.getVersion", {}),
    ("Target.setDiscoverTargets", {"discover": True}),
    ("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True}),
    ("Browser.setDownloadBehavior", {"behavior": "deny", "eventsEnabled": True}),
    ("Browser.setPermission", {"permission": {"name": "camera"}, "setting": "denied"}),
    ("Browser.grantPermissions", {"permissions": ["videoCapture"], "origin": "https://velmoria.com"}),
]
PAGE = [
    ("Page.enable", {}),
    ("Runtime.enable", {}),
    ("Network.enable", {}),
    ("Inspector.enable", {}),
    ("Fetch.enable", {"patterns": [{"urlPattern": "*", "resourceType": "Document", "requestStage": "Request"}]}),
    ("Runtime.addBinding", {"name": "probeBinding", "executionContextName": "probe-world"}),
    ("Page.addScriptToEvaluateOnNewDocument", {"source": "0", "worldName": "probe-world", "runImmediately": True}),
    ("Emulation.setUserAgentOverride", {"userAgent": "probe"}),
    ("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True}),
    ("Browser.getWindowForTarget", {}),
    ("Page.bringToFront", {}),
    ("Runtime.runIfWaitingForDebugger", {}),
]


def main():
    chromium = sys.argv[1] if len(sys.argv) > 1 else "/usr/bin/chromium"
    profile = tempfile.mkdtemp(prefix="chromium-probe-")
    to_r, to_w = os.pipe()
    from_r, from_w = os.pipe()
    argv = [chromium, "--remote-debugging-pipe", f"--user-data-dir={profile}", "--no-first-run",
            "--no-default-browser-check", "--app=data:text/html,probe"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")
    # The browser's fds 3 and 4, whatever numbers the pipes got here.
    proc = subprocess.Popen(["sh", "-c", f'exec "$@" 3<&{to_r} 4>&{from_w}', "sh", *argv],
                            pass_fds=(to_r, from_w), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(to_r)
    os.close(from_w)
    buffer, messages, next_id = b"", [], [0]

    def read(timeout):
        nonlocal buffer
        ready, _, _ = select.select([from_r], [], [], timeout)
        if ready:
            data = os.read(from_r, 1 << 20)
            if not data:
                raise SystemExit("the browser closed its pipe")
            buffer += data
            while b"\0" in buffer:
                text, buffer = buffer.split(b"\0", 1)
                messages.append(json.loads(text))

    def call(method, params, session=None):
        next_id[0] += 1
        message = {"id": next_id[0], "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(to_w, json.dumps(message).encode() + b"\0")
        end = time.time() + 10
        while time.time() < end:
            for m in messages:
                if m.get("id") == next_id[0]:
                    messages.remove(m)
                    return m
            read(0.1)
        return {"error": {"message": "no answer"}}

    def report(method, reply):
        print(f"{method:45} {'ok' if 'result' in reply else reply['error'].get('message')}")

    try:
        for method, params in BROWSER:
            report(method, call(method, params))
        end, session, target = time.time() + 10, None, None
        while time.time() < end and not session:
            for m in messages:
                info = m.get("params", {}).get("targetInfo", {})
                if m.get("method") == "Target.attachedToTarget" and info.get("type") == "page":
                    session, target = m["params"]["sessionId"], info["targetId"]
            read(0.1)
        if not session:
            raise SystemExit("the app window's page was never attached")
        for method, params in PAGE:
            if method == "Browser.getWindowForTarget":
                params = {"targetId": target}
            report(method, call(method, params, session))
    finally:
        proc.terminate()
        proc.wait(10)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
