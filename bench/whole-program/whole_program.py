#!/usr/bin/env python3
"""Whole-program benchmark, run by hand (never by the test suite):

    bench/whole-program/whole_program.py [--runs 5] [--client PATH] [--bare-embedder PATH]

Inside the end-to-end namespaces (same stand-in service and test CA), runs
side by side, alternating, several times each:
  - the client (velmoria) on WebKitGTK, and on Chromium ("client-chromium":
    our process driving Debian's chromium),
  - the bare embedder of bench/bare-embedder (one window, one web view, one load),
  - Chromium's app mode (chromium --app=https://velmoria.com/).
For each it reports median and range of
  - first_get_ms: spawn until the stand-in receives the first GET / of velmoria.com,
  - pss_mib: PSS of the whole process tree (sum of /proc/*/smaps_rollup) a few
    seconds after the page reported its load, and dirty_mib, the tree's
    private dirty pages (PSS moves when unrelated programs on the machine map
    the same libraries, e.g. another WebKit embedder; dirty pages do not),
and for the client only
  - second_start_ms: wall time of a second start with velmoria://room/bench-N,
  - handover_ms: from that second start's spawn until the first copy requests
    /room/bench-N.
Ratios are to the bare embedder's medians. Raw figures go to
tests/e2e/artifacts/bench/whole-program.json.
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
E2E = os.path.join(REPO, "tests", "e2e")
sys.path.insert(0, E2E)

from harness import desktop, engines, namespace, outer, procs  # noqa: E402

HOME_URL = "https://velmoria.com/"
PROGRAMS = ("client", "client-default-path", "client-chromium", "bare-embedder", "bare-embedder-non-dmabuf",
            "chromium")
# The engine's rendering path: the client chooses the non-DMA-BUF path on a
# machine without a GPU render node; these rows pin a path by the engine's
# own environment variable (0: its default, DMA-BUF; 1: non-DMA-BUF).
DMABUF_VARIABLE = "WEBKIT_DISABLE_DMABUF_RENDERER"
PINNED_PATH = {"client-default-path": "0", "bare-embedder-non-dmabuf": "1"}
BINARY_OF = {"client-default-path": "client", "client-chromium": "client",
             "bare-embedder-non-dmabuf": "bare-embedder"}
ENGINE_OF = {"client-chromium": "chromium"}


# ---- inside the namespaces --------------------------------------------------

def _is_loaded(v):
    return isinstance(v, dict) and v.get("event") == "loaded" and v.get("page") == "service-home"


def _argv(program, config, session):
    program = BINARY_OF.get(program, program)
    if program == "client":
        return [config["client"]]
    if program == "bare-embedder":
        return [config["bare_embedder"], HOME_URL]
    argv = [config["chromium"], f"--app={HOME_URL}", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={os.path.join(session.root, 'chromium-profile')}",
            # No keyring lookup over the (absent) session bus.
            "--password-store=basic"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")
    return argv


def _one_run(env, program, config, index):
    session = desktop.Session(os.path.join(env.work, f"s-{program}-{index}"))
    # The client's engine, and for Chromium (the client's and the app
    # mode's alike) the run's CA in its NSS store; as root the client's
    # browser gets --no-sandbox, as the app mode does.
    environ = session.environment(os.environ)
    engine = ENGINE_OF.get(program, "gtk")
    if program == "chromium":
        engines.trust_test_ca(session.home, config["ca"])
    elif BINARY_OF.get(program, program) == "client":
        environ = engines.session_environment(engine, session, config["ca"], environ, media_switches=False)
    environ["DISPLAY"] = env.display.name
    environ.pop(DMABUF_VARIABLE, None)
    if program in PINNED_PATH:
        environ[DMABUF_VARIABLE] = PINNED_PATH[program]
    if config.get("session_bus"):
        environ["DBUS_SESSION_BUS_ADDRESS"] = env.environ["DBUS_SESSION_BUS_ADDRESS"]
    env.server.clear()
    proc = env.start(_argv(program, config, session), name=f"{program}-{index}", env=environ)
    m = {"program": program, "run": index}
    try:
        req = env.server.wait_for_request(30, host="velmoria.com", path="/", method="GET")
        if req is None:
            m["error"] = f"no GET / within 30s (exit {proc.poll()}); see {program}-{index}.log"
            return m
        m["first_get_ms"] = (req["mono"] - proc.spawn_time) * 1000
        m["user_agent"] = req["user_agent"]
        if env.server.wait_for_report(30, lambda v: _is_loaded(v)) is None:
            m["error"] = "page never reported its load"
            return m
        time.sleep(config["settle"])
        mem = procs.tree_memory_kib(proc.pid)
        m["pss_mib"] = mem["pss"] / 1024
        m["dirty_mib"] = mem["dirty"] / 1024
        m["processes"] = len(mem["pids"])
        if program in ("client", "client-chromium"):
            _second_start(env, config, environ, index, m)
    finally:
        proc.stop(grace=5)
        shutil.rmtree(session.root, ignore_errors=True)
    return m


def _second_start(env, config, environ, index, m):
    path = f"/room/bench-{index}"
    second = env.start([config["client"], f"velmoria://room/bench-{index}"],
                       name=f"client-second-{index}", env=environ)
    rc, end = second.wait_exit(10)
    if rc is None:
        second.stop()
        m["second_error"] = "second start still running after 10s"
        return
    m["second_start_ms"] = (end - second.spawn_time) * 1000
    m["second_status"] = rc
    req = env.server.wait_for_request(10, host="velmoria.com", path=path)
    if req is None:
        m["second_error"] = f"first copy never requested {path}"
    else:
        m["handover_ms"] = (req["mono"] - second.spawn_time) * 1000


def measure(env, config):
    """Called inside the namespaces (harness/inside.py)."""
    programs = config["programs"]
    if config.get("session_bus"):
        env.start_session_bus()
    results = []
    for p in programs:  # warm-up: page cache and font caches, not counted
        _one_run(env, p, config, "warmup")
    for i in range(config["runs"]):
        shift = i % len(programs)
        for p in programs[shift:] + programs[:shift]:  # alternate the order too
            results.append(_one_run(env, p, config, i))
    return results


# ---- outside ----------------------------------------------------------------

def _stats(values):
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def _fmt(s, unit):
    if not s:
        return "-"
    return f"{s['median']:8.1f} {unit} [{s['min']:.1f}-{s['max']:.1f}] n={s['n']}"


def _ensure_chromium():
    path = shutil.which("chromium")
    if path or os.geteuid() != 0:
        return path
    print("chromium not installed: apt-get install -y chromium", flush=True)
    subprocess.run(["apt-get", "install", "-y", "chromium"], check=False,
                   env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
    return shutil.which("chromium")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--client", default=os.environ.get("VELMORIA_BIN", os.path.join(REPO, "build/default/src/velmoria")))
    ap.add_argument("--bare-embedder", default=os.path.join(REPO, "build/default/bench/bare-embedder/bare-embedder"))
    ap.add_argument("--chromium", default=None, help="chromium binary (default: from PATH, installed if absent)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--settle", type=float, default=3.0, help="seconds after load before reading memory")
    ap.add_argument("--only", action="append", choices=PROGRAMS, help="measure only these programs")
    ap.add_argument("--session-bus", action="store_true",
                    help="give the programs a private D-Bus session bus (default: none)")
    ap.add_argument("--out", default=os.path.join(E2E, "artifacts", "bench"))
    args = ap.parse_args()

    wanted = args.only or list(PROGRAMS)
    paths = {"client": os.path.abspath(args.client), "bare-embedder": os.path.abspath(args.bare_embedder),
             "chromium": args.chromium or (_ensure_chromium() if "chromium" in wanted else None)}
    for variant, binary in BINARY_OF.items():
        paths[variant] = paths[binary]
    programs = []
    for p in wanted:
        if paths[p] and os.access(paths[p], os.X_OK):
            programs.append(p)
        else:
            print(f"not measured: {p} (no binary at {paths[p]})")
    if not programs:
        print("nothing to measure")
        return 1

    run = outer.Run(args.out)
    missing = run.missing_tools()
    if missing:
        print(f"missing tools: {', '.join(missing)}")
        return 1
    try:
        run.prepare()
    except namespace.Unavailable as e:
        print(f"cannot create the namespaces here: {e}")
        return outer.SKIPPED
    try:
        per_run = 45 if any(p in ("chromium", "client-chromium") for p in programs) else 30
        timeout = per_run * len(programs) * (args.runs + 1)
        print(f"{len(programs)} programs x {args.runs} runs (+1 warm-up), namespaces as {run.mode}", flush=True)
        result = run.run_inside({"call": "whole_program:measure"}, args.out, timeout,
                                sys_path=[HERE], programs=programs, runs=args.runs, settle=args.settle,
                                session_bus=args.session_bus,
                                client=paths["client"], bare_embedder=paths["bare-embedder"],
                                chromium=paths["chromium"])
    finally:
        run.cleanup()
    if result["status"] != "PASS":
        print(f"benchmark failed: {result.get('reason')} (logs in {args.out})")
        return 1
    runs = result["value"]
    with open(os.path.join(args.out, "whole-program.json"), "w") as f:
        json.dump({"date": time.strftime("%Y-%m-%d %H:%M:%S %z"), "machine": _machine(), "runs": runs}, f, indent=1)

    metrics = [("first_get_ms", "ms"), ("pss_mib", "MiB"), ("dirty_mib", "MiB"),
               ("second_start_ms", "ms"), ("handover_ms", "ms")]
    table = {p: {k: _stats([r[k] for r in runs if r["program"] == p and k in r]) for k, _ in metrics}
             for p in programs}
    print(f"\n{time.strftime('%Y-%m-%d')}  {_machine()}")
    for p in programs:
        print(f"\n{p}:")
        for k, unit in metrics:
            if table[p][k]:
                print(f"  {k:16} {_fmt(table[p][k], unit)}")
        errors = [r.get("error") or r.get("second_error") for r in runs
                  if r["program"] == p and (r.get("error") or r.get("second_error"))]
        for e in errors:
            print(f"  error: {e}")
        statuses = {r.get("second_status") for r in runs if r["program"] == p and "second_status" in r}
        if statuses:
            print(f"  second start exit statuses: {sorted(statuses)}")
    base = table.get("bare-embedder") or {}
    if base:
        print("\nratios to the bare embedder (medians):")
    for p in programs:
        if p == "bare-embedder" or not base:
            continue
        parts = []
        for k, _ in metrics[:3]:
            if table[p][k] and base[k]:
                parts.append(f"{k} {table[p][k]['median'] / base[k]['median']:.2f}x")
        print(f"  {p:26} " + ", ".join(parts))
    same_path = table.get("bare-embedder-non-dmabuf")
    if same_path and table.get("client"):
        print("\nthe client against the bare embedder on the same (non-DMA-BUF) path (medians):")
        parts = [f"{k} {table['client'][k]['median'] / same_path[k]['median']:.2f}x"
                 for k, _ in metrics[:3] if table["client"][k] and same_path[k]]
        print("  client                     " + ", ".join(parts))
    app_mode = table.get("chromium")
    if app_mode and table.get("client-chromium"):
        print("\nthe client on Chromium against Chromium's own app mode (medians; goal: 1.05x or less):")
        parts = [f"{k} {table['client-chromium'][k]['median'] / app_mode[k]['median']:.2f}x"
                 for k, _ in metrics[:3] if table["client-chromium"][k] and app_mode[k]]
        print("  client-chromium            " + ", ".join(parts))
    failed = any("error" in r for r in runs)
    return 1 if failed else 0


def _machine():
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return f"{platform.node()}, {os.cpu_count()} cores, {cpu}, Linux {platform.release()}"


if __name__ == "__main__":
    sys.exit(main())
