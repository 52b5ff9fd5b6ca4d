"""Starting the client."""

from harness.scenario import scenario

UA_SUFFIX = " VelmoriaDesktop/1.1.0"


@scenario(timeout=60, needs="client")
def start_without_arguments(env):
    """No arguments: the service home is requested exactly once, with the
    client's product token at the end of the User-Agent."""
    p = env.start_client()
    req = env.expect_request(timeout=30, what="GET / on velmoria.com", host="velmoria.com", path="/")
    env.check(req.user_agent.endswith(UA_SUFFIX) and not req.user_agent.endswith(" " + UA_SUFFIX),
              f"User-Agent does not end with one space and the product token: {req.user_agent!r}")
    env.expect_report(timeout=30, what="service page load",
                      predicate=lambda v: isinstance(v, dict) and v.get("page") == "service-home")
    env.sleep(1.0)  # a second load would come now
    homes = env.server.requests(host="velmoria.com", path="/")
    env.check(len(homes) == 1, f"GET / requested {len(homes)} times")
    env.check(p.running(), f"client exited early ({p.returncode})")
