"""The two Linux engines the client runs on, how a run picks one for the
client, what each needs from the throw-away session, and the few scenarios
that cannot apply to one of them (each with its reason; the README lists the
same).

The client's engine is chosen by the client's own selection (see the
README's engine section); the harness only asks for one through its
environment. Switches that the tests need in Chromium (fake camera and
microphone, the screen picker answered, no sandbox as root) go through
Debian's own route, CHROMIUM_FLAGS extended by a file of /etc/chromium.d that
/usr/bin/chromium sources: that folder is a private copy inside the mount
namespace (see namespace.py), so the machine is not changed and the product
carries none of these switches.
"""

import os
import subprocess

ENGINES = ("gtk", "chromium")
# The pass run.py makes without --engine, and the one that also runs the
# harness's own checks.
DEFAULT_ENGINE = "gtk"
# What the client reads to run a given engine (src/shell/engine_choice.h).
ENGINE_VARIABLE = "VELMORIA_ENGINE"
# Read by the private /etc/chromium.d/zz-e2e-flags (namespace.py) and added
# to Debian's CHROMIUM_FLAGS.
FLAGS_VARIABLE = "E2E_CHROMIUM_FLAGS"
CHROMIUM_D = "/etc/chromium.d"
FLAGS_SNIPPET = "zz-e2e-flags"

# The test machine has no camera, microphone or screen picker: Chromium's own
# fake devices stand in for the first two, and the picker answers itself with
# the whole (Xvfb) screen. The permission decisions stay the client's.
# (Debian's launcher splits CHROMIUM_FLAGS at spaces: the picker's source
# is named by the first word of "Entire screen", which the switch looks for
# in the sources' names.)
# The namespaces have only loopback, which WebRTC leaves out of its
# candidates unless told otherwise.
TEST_SWITCHES = ["--use-fake-device-for-media-stream", "--allow-loopback-in-peer-connection",
                 "--auto-select-desktop-capture-source=Entire"]

# Scenarios that cannot apply to one engine, and why. Nothing else may be
# left out of a pass.
NOT_ON = {
    "gtk": {
        "call_with_a_second_peer": "Debian builds WebKitGTK without WebRTC: no RTCPeerConnection",
        "screen_capture_for_the_service_only":
            "WebKitGTK captures the screen only through the desktop portal, which Xvfb does not have",
        "foreign_page_captures_no_screen_however_it_came":
            "WebKitGTK captures the screen only through the desktop portal, which Xvfb does not have",
        "window_in_browser_units_at_xft_dpi_192":
            "an Xft.dpi is no window scale on GTK: WebKitGTK zooms the page in a window of the same screen pixels",
        "engine_that_cannot_start_says_so":
            "WebKitGTK runs in the client and starts no engine process before a page: a web process that"
            " dies at its start is the crash-loop rule's (crash_loop_ends_in_the_offline_page)",
        "engine_that_cannot_start_again_ends_the_program":
            "WebKitGTK's engine runs in the client: there is no engine process to start again",
    },
    "chromium": {
        "chosen_path_plays_video_animates_and_has_webgl":
            "WebKitGTK's DMA-BUF rendering-path choice; Chromium picks its own compositor",
        "built_in_pages_look_the_same_on_both_paths":
            "WebKitGTK's DMA-BUF rendering-path choice; Chromium picks its own compositor",
    },
}


def page_processes(engine, pids):
    """Those of `pids` that are the engine's page (web content) processes:
    WebKitGTK's web processes, Chromium's renderers (not an extension's)."""
    found = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                # Chromium rewrites its processes' titles: one string with
                # spaces instead of NUL-separated arguments.
                command = f.read().replace(b"\0", b" ")
        except OSError:
            continue
        if engine == "chromium":
            if b" --type=renderer" in command and b" --extension-process" not in command:
                found.append(pid)
        elif b"WebKitWebProcess" in command.split(b" ", 1)[0]:
            found.append(pid)
    return found


NAMES = {"gtk": "WebKitGTK", "chromium": "Chromium"}


def program_lines(engine, text):
    """The lines a client wrote, less the one line by which it says that it
    runs the engine the harness asked for through ENGINE_VARIABLE (it says
    so whenever that is not the build's default engine): the scenarios that
    count the program's own lines count the rest."""
    lines = text.splitlines()
    notice = f"engine: {NAMES[engine]} ({ENGINE_VARIABLE}={engine})"
    if lines and lines[0] == notice:
        lines = lines[1:]
    return lines


def not_applicable(engine, name):
    """The reason a scenario is left out of this engine's pass, or None."""
    return NOT_ON.get(engine, {}).get(name)


def chromium_switches(extra=()):
    """The test switches for a Chromium started by the harness or by the client."""
    switches = list(TEST_SWITCHES)
    if os.geteuid() == 0:
        # Chromium refuses to start its sandbox as root; the tests run as
        # root (or mapped root in a user namespace), users do not.
        # --test-type keeps the warning bar about that switch out of the
        # window, where it would move the page down.
        switches += ["--no-sandbox", "--test-type"]
    return switches + list(extra)


def trust_test_ca(home, ca_cert):
    """Chromium on Linux verifies against its own NSS store in
    ~/.pki/nssdb, not the system bundle: add the run's CA there."""
    db = os.path.join(home, ".pki", "nssdb")
    os.makedirs(db, mode=0o700, exist_ok=True)
    for argv in (["certutil", "-N", "-d", f"sql:{db}", "--empty-password"],
                 ["certutil", "-A", "-d", f"sql:{db}", "-n", "velmoria-e2e-ca", "-t", "C,,", "-i", ca_cert]):
        p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=30)
        if p.returncode != 0:
            raise RuntimeError(f"{' '.join(argv[:2])}: {p.stderr.decode(errors='replace').strip()}")


def session_environment(engine, session, ca_cert, environ, media_switches=True):
    """The client's environment for `engine`: its selection, and for
    Chromium the test CA in the session's NSS store and the test switches
    (without the media ones when `media_switches` is false: only what
    running as root needs)."""
    env = dict(environ)
    env[ENGINE_VARIABLE] = engine
    if engine == "chromium":
        trust_test_ca(session.home, ca_cert)
        switches = chromium_switches()
        if not media_switches:
            switches = [s for s in switches if s not in TEST_SWITCHES]
        env[FLAGS_VARIABLE] = " ".join(switches)
    return env


def private_chromium_d(work):
    """Inside the mount namespace: /etc/chromium.d replaced by a copy with
    one more file, which adds $E2E_CHROMIUM_FLAGS to CHROMIUM_FLAGS."""
    if not os.path.isdir(CHROMIUM_D):
        return None
    import shutil
    copy = os.path.join(work, "etc", "chromium.d")
    shutil.copytree(CHROMIUM_D, copy, symlinks=False)
    with open(os.path.join(copy, FLAGS_SNIPPET), "w") as f:
        f.write("# The end-to-end harness's switches (its private copy of this folder).\n"
                f'export CHROMIUM_FLAGS="$CHROMIUM_FLAGS ${{{FLAGS_VARIABLE}:-}}"\n')
    return copy
