#!/usr/bin/env python3
"""End-to-end runner: every scenario in scenarios/*.py, each in fresh private
namespaces with its own stand-in service, X display and user session.

    tests/e2e/run.py [--engine gtk|chromium] [--client PATH] [--bare-embedder PATH]
                     [-k PATTERN] [--list]

Runs the client on one engine (a pass): the client scenarios all run on
each engine, except the few of harness/engines.py's NOT_ON, listed as
"N/A name: reason"; the harness's own checks (scenarios that do not start
the client) run in the gtk pass only.

Prints one line per scenario ("PASS name", "FAIL name: reason",
"SKIP name: reason") and closes with
"engine E: N passed, N failed[, N skipped][, N not applicable]".
Exit status: 0 all passed (skips allowed), 1 any failure, 77 when this machine
cannot create the namespaces (the whole run is skipped, and says why).

A scenario that needs the client is skipped while the binary does not exist,
unless E2E_REQUIRE_CLIENT=1, which turns that into a failure.

Under CI=true nothing may be skipped: no namespaces (77), a missing binary
(the client or the bare embedder) and a scenario that skips itself are each
a failure that says why, so a run cannot go green without testing.
"""

import argparse
import fnmatch
import os
import shutil
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

from harness import engines, namespace, outer  # noqa: E402
from harness.scenario import discover  # noqa: E402


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", choices=engines.ENGINES,
                    default=os.environ.get("E2E_ENGINE", engines.DEFAULT_ENGINE),
                    help="the client's engine for this pass (env E2E_ENGINE; default gtk)")
    ap.add_argument("--client", default=os.environ.get("VELMORIA_BIN",
                                                       os.path.join(REPO, "build/default/src/velmoria")),
                    help="velmoria binary (env VELMORIA_BIN; default build/default/src/velmoria)")
    ap.add_argument("--bare-embedder", default=os.environ.get(
        "E2E_BARE_EMBEDDER", os.path.join(REPO, "build/default/bench/bare-embedder/bare-embedder")),
        help="reference embedder for the smoke scenario (env E2E_BARE_EMBEDDER)")
    ap.add_argument("--artifacts", default=os.path.join(HERE, "artifacts"),
                    help="screenshots and logs, one folder per scenario")
    ap.add_argument("-k", dest="patterns", action="append", default=[],
                    help="run only scenarios whose name matches this glob (repeatable)")
    ap.add_argument("--deadline", type=float, default=float(os.environ.get("E2E_DEADLINE", 900)),
                    help="seconds for the whole run (default 900: a pass of some 80 scenarios takes 7 to 8 minutes here)")
    ap.add_argument("--list", action="store_true", help="list scenarios and exit")
    return ap.parse_args()


def binary_for(need, args):
    if need == "client":
        return args.client
    if need == "bare-embedder":
        return args.bare_embedder
    if need == "chromium":
        return shutil.which("chromium") or "chromium"
    raise ValueError(need)


def _on_signal(signum, frame):
    raise SystemExit(128 + signum)


def main():
    signal.signal(signal.SIGTERM, _on_signal)
    args = parse_args()
    args.client = os.path.abspath(args.client)
    args.bare_embedder = os.path.abspath(args.bare_embedder)
    require = os.environ.get("E2E_REQUIRE_CLIENT") == "1"
    ci = os.environ.get("CI") == "true"
    scenarios = discover()
    if args.engine != engines.DEFAULT_ENGINE:
        scenarios = [s for s in scenarios if "client" in s.needs]
    if args.patterns:
        scenarios = [s for s in scenarios if any(fnmatch.fnmatch(s.name, p) for p in args.patterns)]
    held_back = [(s, engines.not_applicable(args.engine, s.name)) for s in scenarios]
    held_back = [(s, why) for s, why in held_back if why]
    scenarios = [s for s in scenarios if not engines.not_applicable(args.engine, s.name)]
    if args.list:
        for s in scenarios:
            print(f"{s.name}\t{s.timeout}s\tneeds={','.join(s.needs) or '-'}\t{s.ref}")
        for s, why in held_back:
            print(f"{s.name}\tnot on {args.engine}: {why}")
        return 0
    for s, why in held_back:
        print(f"N/A {s.name}: {why}")
    if not scenarios:
        print("FAIL e2e: no scenario selected")
        print("0 passed, 1 failed")
        return 1

    start = time.monotonic()
    passed = failed = skipped = 0

    def report(status, name, reason=None):
        nonlocal passed, failed, skipped
        if status == "SKIP" and ci:
            status, reason = "FAIL", f"{reason} (skipped, and CI=true allows no skip)"
        line = f"{status} {name}" + (f": {reason}" if reason else "")
        print(line, flush=True)
        if status == "PASS":
            passed += 1
        elif status == "SKIP":
            skipped += 1
        else:
            failed += 1

    run = outer.Run(args.artifacts)
    missing = run.missing_tools()
    if missing:
        for s in scenarios:
            report("FAIL", s.name, f"missing tools: {', '.join(missing)} (see scripts/deps-test.txt)")
        print(f"engine {args.engine}: {passed} passed, {failed} failed")
        return 1
    try:
        run.prepare()
    except namespace.Unavailable as e:
        print(f"e2e: cannot create private mount and network namespaces here, so no scenario runs: {e}")
        for s in scenarios:
            report("SKIP", s.name, "no namespaces on this machine")
        print(f"engine {args.engine}: {passed} passed, {failed} failed, {skipped} skipped")
        if ci:
            print("e2e: CI=true: a run without namespaces tests nothing, so it fails here "
                  "(the CI machine must allow unshare, as root or with user namespaces)")
            return 1
        return outer.SKIPPED
    print(f"e2e: {len(scenarios)} scenarios on {args.engine}, namespaces as {run.mode}; client {args.client}; "
          f"artifacts in {run.artifacts}", flush=True)
    try:
        for s in scenarios:
            left = args.deadline - (time.monotonic() - start)
            missing_bins = [f"{need} ({binary_for(need, args)})" for need in s.needs
                            if not os.access(binary_for(need, args), os.X_OK)]
            if missing_bins:
                reason = f"binary not found: {', '.join(missing_bins)}"
                if require and "client" in s.needs and not os.access(args.client, os.X_OK):
                    report("FAIL", s.name, reason + " and E2E_REQUIRE_CLIENT=1")
                else:
                    report("SKIP", s.name, reason)
                continue
            if left < 5:
                report("FAIL", s.name, f"not run: the whole run's deadline of {args.deadline:.0f}s was reached")
                continue
            timeout = min(s.timeout, max(1, left - outer.SETUP_GRACE))
            result = run.run_inside({"scenario": s.ref}, os.path.join(run.artifacts, s.name), timeout,
                                    engine=args.engine, client=args.client, bare_embedder=args.bare_embedder,
                                    chromium=binary_for("chromium", args))
            report(result["status"], s.name, result.get("reason"))
    finally:
        run.cleanup()
    summary = f"engine {args.engine}: {passed} passed, {failed} failed"
    if skipped:
        summary += f", {skipped} skipped"
    if held_back:
        summary += f", {len(held_back)} not applicable"
    print(summary, flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
