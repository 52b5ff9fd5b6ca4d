"""The window-state file under faults, with real files and mounts: a named
pipe, a symbolic link, a directory or a 1 GiB sparse file in its place, a
read-only folder and a full disk. Each time the client starts (its window
on the page), quits with status 0 and writes at most one line of output;
it never reads through a link or writes through one, and it keeps the
previous good file whenever it cannot write a new one whole."""

import json
import os
import stat
import subprocess

from harness import engines
from harness.scenario import scenario
from scenarios._common import check_state_layout, log, read_state_text, start_main, stop_client, wait_until

DEFAULT_SIZE = (1280, 800)
CENTRED = (320, 140)  # 1280x800 centred on the 1920x1080 screen
SAVED = {"width": 900, "height": 600, "x": 50, "y": 60, "prev_x": 50, "prev_y": 60, "maximized": False,
         "visible": True, "decorated": True, "fullscreen": False}
SAVED_TEXT = json.dumps({"main": SAVED}, indent=2)


def folder(env):
    path = os.path.dirname(env.state_file)
    os.makedirs(path, exist_ok=True)
    return path


def run_once(env, name, want_place):
    """Start the client on a service page, check where its window opened,
    move it (so the state to save differs from any file there), quit it
    with SIGTERM. Returns after checking status 0 and at most one line of
    output."""
    p, window, _ = start_main(env, "velmoria://desktop.html", page="desktop", name=name)
    d = env.display
    geo = d.geometry(window)
    env.check((geo["x"], geo["y"], geo["width"], geo["height"]) == want_place,
              f"{name}: the window opened at {geo}, want {want_place}")
    d.xdotool("windowmove", "--sync", window, 210, 130)
    env.check(wait_until(lambda: (d.geometry(window)["x"], d.geometry(window)["y"]) == (210, 130), 5),
              f"{name}: xdotool could not move the window: {d.geometry(window)}")
    env.sleep(0.3)
    status = {}
    try:
        with open(f"/proc/{p.pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                status[key] = value.strip()
    except OSError:
        pass
    rc = stop_client(env, p)
    env.check(rc == 0, f"{name}: exit status {rc}")
    lines = engines.program_lines(env.engine, p.log_text())
    env.check(len(lines) <= 1, f"{name}: more than one line of output: {lines[:5]}")
    return status


def check_rewritten(env, name):
    """The state file is now a regular file in the written layout with this
    run's place (the window moved to 210, 130)."""
    st = os.lstat(env.state_file)
    env.check(stat.S_ISREG(st.st_mode), f"{name}: the state file is no regular file: {oct(st.st_mode)}")
    records = check_state_layout(env, read_state_text(env))
    main = records.get("main") or {}
    env.check((main.get("x"), main.get("y")) == (210, 130), f"{name}: this run's state not saved: {records}")
    return st


def only_entries(env, path, want):
    entries = sorted(os.listdir(path))
    env.check(entries == sorted(want), f"folder {path} holds {entries}, want {sorted(want)}")


@scenario(timeout=90, needs="client")
def state_file_named_pipe_does_not_block_the_start(env):
    """A named pipe in the state file's place: the start is not held in
    open() (no writer ever comes), the window opens at its default place,
    and the exit writes a good file in its place."""
    folder(env)
    os.mkfifo(env.state_file, 0o600)
    run_once(env, "velmoria-pipe", (*CENTRED, *DEFAULT_SIZE))
    check_rewritten(env, "pipe")
    only_entries(env, folder(env), [".window-state.json"])


@scenario(timeout=90, needs="client")
def state_file_symlink_is_neither_read_nor_written_through(env):
    """A link in the state file's place to a good state file elsewhere: not
    read (the window opens at its default place, not at the linked record),
    the link's target keeps its bytes and mode, and the exit leaves a regular
    file of mode 0600 in the link's place."""
    target = os.path.join(env.session.home, "elsewhere.json")
    with open(target, "w") as f:
        f.write(SAVED_TEXT)
    os.chmod(target, 0o644)
    folder(env)
    os.symlink(target, env.state_file)
    run_once(env, "velmoria-link", (*CENTRED, *DEFAULT_SIZE))
    with open(target) as f:
        env.check(f.read() == SAVED_TEXT, "the link's target was changed")
    env.check(stat.S_IMODE(os.stat(target).st_mode) == 0o644, "the link's target changed its mode")
    st = check_rewritten(env, "link")
    env.check(stat.S_IMODE(st.st_mode) == 0o600, f"new state file mode {oct(st.st_mode)}, want 0600")

    # A link to /dev/zero: read as nothing at once, and its 0666 is not copied.
    os.unlink(env.state_file)
    os.symlink("/dev/zero", env.state_file)
    run_once(env, "velmoria-zero", (*CENTRED, *DEFAULT_SIZE))
    st = check_rewritten(env, "link to /dev/zero")
    env.check(stat.S_IMODE(st.st_mode) == 0o600, f"new state file mode {oct(st.st_mode)}, want 0600")


@scenario(timeout=90, needs="client")
def state_file_replaced_by_a_directory(env):
    """A directory in the state file's place: the client runs and quits with
    status 0, the directory and its content stay, nothing is left beside it."""
    os.makedirs(env.state_file)
    with open(os.path.join(env.state_file, "inside"), "w") as f:
        f.write("keep")
    run_once(env, "velmoria-dir", (*CENTRED, *DEFAULT_SIZE))
    env.check(os.path.isdir(env.state_file), "the directory is gone")
    with open(os.path.join(env.state_file, "inside")) as f:
        env.check(f.read() == "keep", "the directory's content changed")
    only_entries(env, folder(env), [".window-state.json"])


@scenario(timeout=90, needs="client")
def state_file_of_one_gibibyte_is_not_read(env):
    """A 1 GiB sparse file: counted as corrupt from its size, never read into
    memory (the client's peak resident size stays far below it), and
    replaced by a good file at exit."""
    folder(env)
    with open(env.state_file, "wb") as f:
        f.write(SAVED_TEXT.encode())
        f.truncate(1 << 30)
    status = run_once(env, "velmoria-huge", (*CENTRED, *DEFAULT_SIZE))
    peak = status.get("VmHWM", "")
    log(f"peak resident size with a 1 GiB state file: {peak}")
    env.check(peak.endswith("kB"), f"no VmHWM read: {status}")
    env.check(int(peak.split()[0]) < 512 * 1024, f"peak resident size {peak} with a 1 GiB state file")
    env.check(os.path.getsize(env.state_file) < 4096, "the 1 GiB file was not replaced")
    check_rewritten(env, "huge")


def mount(env, *args):
    r = subprocess.run(["mount", *args], capture_output=True, text=True, timeout=10)
    env.check(r.returncode == 0, f"mount {' '.join(args)}: {r.stderr.strip()}")


@scenario(timeout=90, needs="client")
def state_folder_read_only_keeps_the_file(env):
    """The state folder on a read-only mount: the saved record is read (the
    window opens there), the exit writes nothing and the file keeps its
    bytes."""
    path = folder(env)
    with open(env.state_file, "w") as f:
        f.write(SAVED_TEXT)
    mount(env, "--bind", path, path)
    mount(env, "-o", "remount,bind,ro", path)
    try:
        run_once(env, "velmoria-ro", (SAVED["x"], SAVED["y"], SAVED["width"], SAVED["height"]))
        with open(env.state_file) as f:
            env.check(f.read() == SAVED_TEXT, "the state file on a read-only folder changed")
        only_entries(env, path, [".window-state.json"])
    finally:
        subprocess.run(["umount", path], capture_output=True, timeout=10)


@scenario(timeout=90, needs="client")
def state_folder_on_a_full_disk_keeps_the_previous_file(env):
    """The state folder on a small tmpfs that is full: the new file cannot be
    written whole, so the previous good file stays byte for byte and no
    temporary file is left."""
    path = folder(env)
    mount(env, "-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", path)
    try:
        with open(env.state_file, "w") as f:
            f.write(SAVED_TEXT)
        filler = os.path.join(path, "filler")
        try:
            with open(filler, "wb") as f:
                while True:
                    f.write(b"\0" * 4096)
                    f.flush()
        except OSError as e:
            log(f"filled the tmpfs: {e}")
        try:
            with open(os.path.join(path, "probe"), "wb") as f:
                f.write(b"x")
            full = False
        except OSError:
            full = True
        env.check(full, "the tmpfs is not full")
        if os.path.exists(os.path.join(path, "probe")):
            os.unlink(os.path.join(path, "probe"))
        run_once(env, "velmoria-full", (SAVED["x"], SAVED["y"], SAVED["width"], SAVED["height"]))
        with open(env.state_file) as f:
            env.check(f.read() == SAVED_TEXT, "the previous state file did not survive the full disk")
        only_entries(env, path, [".window-state.json", "filler"])
    finally:
        subprocess.run(["umount", path], capture_output=True, timeout=10)
