"""The harness itself, proven with the bare embedder and GIO: if these fail,
no client scenario can be trusted."""

import re

from harness.scenario import scenario

WEBKIT_UA = re.compile(r"AppleWebKit/\d")


@scenario(timeout=60, needs="bare-embedder")
def smoke_bare_embedder(env):
    """The bare embedder loads https://velmoria.com/ from the stand-in over TLS."""
    p = env.start_bare_embedder()
    req = env.expect_request(timeout=30, what="GET / on velmoria.com", host="velmoria.com",
                             path="/", method="GET")
    env.check(req.tls and req.port == 443, f"request not over TLS on 443: {req}")
    env.check(WEBKIT_UA.search(req.user_agent), f"not a WebKit User-Agent: {req.user_agent!r}")
    env.check(not env.server.tls_errors(), f"TLS errors: {env.server.tls_errors()}")
    loaded = env.expect_report(timeout=30, what="page load report",
                               predicate=lambda v: isinstance(v, dict) and v.get("event") == "loaded")
    env.check(loaded["page"] == "service-home", f"wrong page reported: {loaded}")
    window = env.display.wait_for_window(timeout=10, pid=p.pid)
    env.check(window is not None, "no visible window with the embedder's pid")
    geo = env.display.geometry(window)
    env.check((geo["width"], geo["height"]) == (1280, 800), f"window is not 1280x800: {geo}")
    env.check(env.display.frame_extents(window) not in (None, (0, 0, 0, 0)),
              "openbox drew no frame around an ordinary window")
    env.sleep(0.5)  # one more frame after the load report
    env.screenshot("bare-embedder")
    # Closing the window ends the program with status 0.
    env.display.close(window)
    rc = p.wait(10)
    env.check(rc == 0, f"bare embedder did not exit 0 after its window closed (status {rc})")


@scenario(timeout=30)
def smoke_default_handler(env):
    """GIO's default-handler lookup (g_app_info_launch_default_for_uri, as
    `gio open`) reaches the logging handler for every scheme, without a
    session bus and without hanging."""
    urls = ["https://other.example/page?q=1", "http://velmoria.com/plain",
            "mailto:someone@example.org", "tel:+15550100", "velmoria://room/abc?x=1"]
    for url in urls:
        rc, err = env.gio_open(url, timeout=10)
        env.check(rc == 0, f"gio open {url} failed ({rc}): {err.strip()}")
        env.check(env.wait_for_opened(5, lambda u, url=url: u == url) is not None,
                  f"handler did not log {url}; logged {env.opened_urls()}")
    env.check(env.opened_urls() == urls, f"handler log differs: {env.opened_urls()}")
    # A scheme can be handed on after logging (velmoria links back to the client).
    import os
    marker = os.path.join(env.work, "forwarded")
    env.session.forward("velmoria", ["sh", "-c", f'printf %s "$0" > {marker}'])
    rc, err = env.gio_open("velmoria://room/forwarded", timeout=10)
    env.check(rc == 0, f"gio open failed: {err}")
    for _ in range(50):
        if os.path.exists(marker) and open(marker).read():
            break
        env.sleep(0.1)
    env.check(os.path.exists(marker) and open(marker).read() == "velmoria://room/forwarded",
              "velmoria link was not forwarded after logging")
    env.check(not env.server.requests(), "opening through the handler reached the server")


def read_response(sock):
    """One whole HTTP response (head and Content-Length body), b"" at EOF."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            return data
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    length = int(next((line.split(b":")[1] for line in head.split(b"\r\n")
                       if line.lower().startswith(b"content-length:")), b"0"))
    while len(body) < length:
        chunk = sock.recv(4096)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


@scenario(timeout=30)
def smoke_offline_port(env):
    """Stopping the stand-in refuses connections; starting it again serves."""
    import socket
    import ssl
    from harness.namespace import SYSTEM_CA_BUNDLE
    ctx = ssl.create_default_context(cafile=SYSTEM_CA_BUNDLE)  # the private bundle

    def get():
        with socket.create_connection(("velmoria.com", 443), timeout=5) as s:
            with ctx.wrap_socket(s, server_hostname="velmoria.com") as t:
                t.sendall(b"GET /probe HTTP/1.1\r\nHost: velmoria.com\r\nUser-Agent: probe\r\n\r\n")
                return t.recv(100).split(b"\r\n")[0]

    env.check(get().startswith(b"HTTP/1.1 404"), "stand-in not answering before the stop")
    # A kept-alive connection does not outlive the stop either.
    kept = ctx.wrap_socket(socket.create_connection(("velmoria.com", 443), timeout=5),
                           server_hostname="velmoria.com")
    request = b"GET /probe HTTP/1.1\r\nHost: velmoria.com\r\nUser-Agent: kept\r\n\r\n"
    kept.sendall(request)
    env.check(read_response(kept).startswith(b"HTTP/1.1 404"), "no answer on the kept-alive connection")
    env.server.stop(443)
    try:
        kept.sendall(request)
        answer = read_response(kept)
    except OSError:
        answer = b""
    kept.close()
    env.check(answer == b"", f"kept-alive connection still served after the stop: {answer!r}")
    try:
        get()
        env.fail("connection succeeded while the stand-in was stopped")
    except ConnectionRefusedError:
        pass
    env.server.start(443)
    env.check(get().startswith(b"HTTP/1.1 404"), "stand-in not answering after the restart")
    env.check(len(env.server.requests(path="/probe", user_agent="probe")) == 2, "requests not logged")


@scenario(timeout=60, needs="bare-embedder")
def smoke_untrusted_certificate(env):
    """The engine trusts the run's CA only through the private bundle: a
    server whose certificate comes from another CA is refused."""
    import os
    from harness import ca, server
    other = ca.make_ca(os.path.join(env.work, "other-ca"))
    rogue = server.StandInService(os.path.join(env.artifacts, "rogue-requests.jsonl"),
                                  cert=other["cert"], key=other["key"])
    rogue.add_page_dir(env.server._page_dirs[-1])
    rogue.start(8443)
    try:
        env.start_bare_embedder("https://velmoria.com:8443/")
        env.check(rogue._wait(lambda: rogue.tls_errors() or None, 30) is not None,
                  "no TLS handshake failure logged for the untrusted certificate")
        env.sleep(1.0)
        env.check(not rogue.requests(), f"a request got through: {rogue.requests()}")
        env.screenshot("untrusted-certificate")
    finally:
        rogue.close()
