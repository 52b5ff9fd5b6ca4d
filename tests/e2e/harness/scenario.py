"""Scenario registry. A scenario is a function taking an Env, declared with

    @scenario(timeout=40, needs=("client",))
    def start_without_arguments(env): ...

It passes by returning, fails by raising Failure (env.fail / env.check) or
any other exception, and is skipped by raising Skip (env.skip).
`needs` names binaries the runner checks before entering the namespace:
"client" (the velmoria binary), "bare-embedder", "chromium". `screen` gives
the scenario an X screen of its own size ("3840x2160x24") instead of the
harness's default.
"""

import importlib
import os
import sys

SCENARIO_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scenarios")


class Failure(AssertionError):
    pass


class Skip(Exception):
    pass


class ScenarioTimeout(Exception):
    pass


class Scenario:
    def __init__(self, fn, name, timeout, needs, module, screen=None):
        self.fn = fn
        self.screen = screen
        self.name = name
        self.timeout = timeout
        self.needs = tuple(needs)
        self.module = module

    @property
    def ref(self):
        return f"{self.module}:{self.fn.__name__}"


_registry = []


def scenario(timeout=60, needs=(), name=None, screen=None):
    if isinstance(needs, str):
        needs = (needs,)

    def wrap(fn):
        _registry.append(Scenario(fn, name or fn.__name__, timeout, needs, fn.__module__, screen))
        return fn
    return wrap


def discover():
    """Every scenario in scenarios/*.py, in file then definition order."""
    parent = os.path.dirname(SCENARIO_DIR)
    if parent not in sys.path:
        sys.path.insert(0, parent)
    for fname in sorted(os.listdir(SCENARIO_DIR)):
        if fname.endswith(".py") and not fname.startswith("_"):
            importlib.import_module(f"scenarios.{fname[:-3]}")
    return list(_registry)


def load(ref):
    module, fn_name = ref.split(":")
    parent = os.path.dirname(SCENARIO_DIR)
    if parent not in sys.path:
        sys.path.insert(0, parent)
    importlib.import_module(module)
    for s in _registry:
        if s.module == module and s.fn.__name__ == fn_name:
            return s
    raise LookupError(ref)
