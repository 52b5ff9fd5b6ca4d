"""Where two starts of one user meet when the session's runtime folder is not
named to both: a start without XDG_RUNTIME_DIR finds a copy started with it,
and a fallback folder that another user made first costs one line on
standard error, never a second client."""

import os
import subprocess

from harness.scenario import scenario
from scenarios._common import serve_rooms, start_main, wait_until

APP = "com.velmoria.desktop"


def private_run_user(env):
    """An empty /run/user of this namespace's own (the host's is not seen)."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/run/user"], check=True)


def without(env, *names):
    return {k: v for k, v in env.environ.items() if k not in names}


def check_second_start_hands_over(env, p, window, second_env, link, path):
    second = env.start([env.client, link], name="velmoria-second", env=second_env)
    rc = second.wait(15)
    if rc is None:
        windows = env.display.windows(pid=second.pid)
        second.stop()
        env.fail(f"the second start runs as a client of its own (windows {windows})")
    env.check(rc == 0, f"the second start exited with status {rc}")
    loaded = env.expect_loaded(15, href=lambda h: h.endswith(path), after=second.spawn_time)
    env.check(loaded is not None, f"the first copy did not load {path}")
    env.check(p.running() and env.display.windows(pid=p.pid) == [window], "the first copy's window is gone")
    return second


@scenario(timeout=90, needs="client")
def a_start_without_xdg_runtime_dir_meets_one_with_it(env):
    """The first start has XDG_RUNTIME_DIR=/run/user/<uid> (as a desktop
    session gives it); a second start without the variable hands its link
    over to it and exits 0."""
    private_run_user(env)
    runtime = f"/run/user/{os.geteuid()}"
    os.mkdir(runtime, 0o700)
    serve_rooms(env)
    p = env.start([env.client], name="velmoria", env=dict(env.environ, XDG_RUNTIME_DIR=runtime))
    env.expect_loaded(30, page="service-home", after=p.spawn_time)
    window = env.display.wait_for_window(10, pid=p.pid)
    env.check(window is not None, "the client shows no window")
    env.check(os.path.exists(os.path.join(runtime, APP + "-sim")), f"no lock in {runtime}")
    check_second_start_hands_over(env, p, window, without(env, "XDG_RUNTIME_DIR"),
                                  "velmoria://room/without-runtime-dir", "/room/without-runtime-dir")


@scenario(timeout=90, needs="client")
def a_fallback_folder_of_another_user_is_told_and_starts_still_meet(env):
    """No runtime folder, and a cache folder others can write in which
    another user made the fallback folder first: each start writes one line
    naming it; the second start still hands its link to the first; the other
    user's folder is left as it was."""
    private_run_user(env)
    cache = os.path.join(env.environ["TMPDIR"], "shared-cache")  # in the session's private tmpfs
    os.mkdir(cache)
    os.chmod(cache, 0o1777)
    squatted = os.path.join(cache, f"{APP}-{os.geteuid()}")
    os.mkdir(squatted, 0o755)
    os.chown(squatted, 65534, 65534)
    serve_rooms(env)
    first_env = dict(without(env, "XDG_RUNTIME_DIR"), XDG_CACHE_HOME=cache)
    p = env.start([env.client], name="velmoria", env=first_env)
    env.expect_loaded(30, page="service-home", after=p.spawn_time)
    window = env.display.wait_for_window(10, pid=p.pid)
    env.check(window is not None, "the client shows no window")
    told = f"velmoria: {squatted} is not a private folder of this user; single instance uses {squatted}.1"
    env.check(wait_until(lambda: told in p.log_text(), 5), f"no notice; the client wrote {p.log_text()!r}")
    env.check([line for line in p.log_text().splitlines() if squatted in line] == [told],
              f"more than the one line: {p.log_text()!r}")
    second = check_second_start_hands_over(env, p, window, first_env, "velmoria://room/squatted", "/room/squatted")
    env.check(told in second.log_text(), f"the second start did not tell: {second.log_text()!r}")
    env.check(os.listdir(squatted) == [], f"the other user's folder was written to: {os.listdir(squatted)}")
    st = os.stat(squatted)
    env.check((st.st_uid, st.st_mode & 0o7777) == (65534, 0o755), "the other user's folder was changed")
