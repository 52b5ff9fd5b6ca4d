"""Entry point inside the namespaces (PID 1 there).

    python3 -m harness.inside CONFIG.json

CONFIG names the work folder, the test CA, the artifacts folder, the binaries
and either a scenario ("scenario": "module:function") or any function
("call": "module:function", called as fn(env, config)). The outcome is printed
on stdout as one line "E2E-RESULT {json}".
"""

import importlib
import json
import os
import signal
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from harness import namespace, procs  # noqa: E402
from harness.env import Env  # noqa: E402
from harness.scenario import Failure, ScenarioTimeout, Skip, load  # noqa: E402


def _emit(result):
    sys.stdout.write("E2E-RESULT " + json.dumps(result) + "\n")
    sys.stdout.flush()


def _on_alarm(signum, frame):
    raise ScenarioTimeout()


def _on_term(signum, frame):
    raise SystemExit(f"stopped by signal {signum}")


def main():
    with open(sys.argv[1]) as f:
        config = json.load(f)
    for p in reversed(config.get("sys_path", [])):
        sys.path.insert(0, p)
    signal.signal(signal.SIGTERM, _on_term)
    signal.signal(signal.SIGINT, _on_term)
    signal.signal(signal.SIGALRM, _on_alarm)
    timeout = int(config.get("timeout", 60))
    env = None
    result = {"status": "FAIL", "reason": "did not finish"}
    started = time.monotonic()
    try:
        signal.alarm(timeout)
        try:
            namespace.setup_inside(config["work"], config["ca"])
            if "scenario" in config:
                config["screen"] = load(config["scenario"]).screen
            env = Env(config, config["work"], config["artifacts"])
            env.start_services()
        except ScenarioTimeout:
            raise
        except Exception as e:
            result = {"status": "FAIL", "reason": f"environment setup failed: {e}"}
            traceback.print_exc()
            return
        try:
            if "scenario" in config:
                load(config["scenario"]).fn(env)
                result = {"status": "PASS"}
            else:
                module, fn = config["call"].split(":")
                value = getattr(importlib.import_module(module), fn)(env, config)
                result = {"status": "PASS", "value": value}
        except Skip as e:
            result = {"status": "SKIP", "reason": str(e)}
        except Failure as e:
            result = {"status": "FAIL", "reason": str(e)}
            traceback.print_exc()
        except ScenarioTimeout:
            result = {"status": "FAIL", "reason": f"timed out after {timeout}s"}
            traceback.print_exc()
        except Exception as e:
            result = {"status": "FAIL", "reason": f"{type(e).__name__}: {e}"}
            traceback.print_exc()
    except ScenarioTimeout:
        result = {"status": "FAIL", "reason": f"timed out after {timeout}s (during setup)"}
    except SystemExit as e:
        result = {"status": "FAIL", "reason": str(e)}
    finally:
        signal.alarm(0)
        if result["status"] == "FAIL" and env is not None:
            try:
                env.screenshot("failure")
            except Exception:
                pass
        try:
            if env is not None:
                env.close()
            else:
                procs.stop_all()
        finally:
            result["seconds"] = round(time.monotonic() - started, 2)
            _emit(result)


if __name__ == "__main__":
    main()
