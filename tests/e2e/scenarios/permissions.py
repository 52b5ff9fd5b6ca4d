"""Permission requests: granted without a prompt to the service's pages,
left to the engine (denied here) for other hosts."""

import time

from harness.scenario import scenario
from scenarios._common import log, start_main

GEOLOCATION = """return await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
    (pos) => resolve({position: [pos.coords.latitude, pos.coords.longitude]}),
    (err) => resolve({code: err.code, message: err.message}),
    {timeout: 8000, maximumAge: 0}));"""
PERMISSION_DENIED = 1
# What a granted request gives here: the engine asks the location service,
# which this machine does not have.
POSITION_UNAVAILABLE = 2


@scenario(timeout=60, needs="client")
def permissions_granted_to_service_pages_only(env):
    """Geolocation from velmoria.com is granted (a position, or
    POSITION_UNAVAILABLE from the missing location service, which the engine
    asks only once the request is granted: a request left pending or refused
    answers otherwise; on Chromium, the engine's own permission state
    "granted"); from other.example it is denied."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    trusted = env.page_value("plain", GEOLOCATION, timeout=20)
    log(f"velmoria.com geolocation: {trusted}")
    if env.engine == "chromium":
        # Chromium answers a granted request without a location service
        # with a time-out, as it would a request left pending; its own
        # record of the permission says which it was.
        state = env.page_value("plain", "return (await navigator.permissions.query({name: 'geolocation'})).state;")
        env.check(state == "granted" and trusted.get("code") != PERMISSION_DENIED,
                  f"the service page's geolocation was not granted: {trusted}, permission state {state!r}")
    else:
        env.check("position" in trusted or trusted.get("code") == POSITION_UNAVAILABLE,
                  f"the service page's geolocation request was not granted: {trusted}")
    after = time.monotonic()
    env.server.control("plain", "location.href = 'https://other.example/untrusted.html';")
    env.expect_loaded(15, page="untrusted", after=after)
    other = env.page_value("untrusted", GEOLOCATION, timeout=20)
    log(f"other.example geolocation: {other}")
    env.check(other.get("code") == PERMISSION_DENIED, f"other.example's geolocation request was not denied: {other}")
    env.check(len(env.display.client_list()) == 1, "a prompt or another window opened")
