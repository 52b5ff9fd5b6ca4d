"""The stand-in service: HTTPS on 443 (and plain HTTP on 80, so that a wrong
http:// load shows up in the log instead of vanishing), static pages from
page folders keyed by Host, scenario routes, and a report endpoint.

Every request is logged in memory and to a JSON-lines file:
  {"time", "mono", "tls", "port", "method", "host", "path", "query",
   "user_agent", "headers", "body"}
TLS handshake failures are logged too (kind "tls-error") because they are
the first thing to look at when a client does not trust the test CA.
"""

import json
import mimetypes
import os
import socket
import socketserver
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REPORT_PATH = "/__report"
CONTROL_PATH = "/__control"
CONTROL_HOLD = 10  # seconds a page's poll for its next script is held open
KEEP_ALIVE = 30  # seconds an idle connection stays open


class Request(dict):
    """One logged request; keys readable as attributes."""
    __getattr__ = dict.get

    @property
    def url_path(self):
        return self["path"] + ("?" + self["query"] if self["query"] else "")


class Response:
    def __init__(self, status=200, body=b"", content_type="text/html; charset=utf-8", headers=None):
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.content_type = content_type
        self.headers = dict(headers or {})


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelmoriaStandIn/1"

    def log_message(self, fmt, *args):  # quiet: we keep our own log
        pass

    def _handle(self):
        svc = self.server.service
        mono, now = time.monotonic(), time.time()
        split = urllib.parse.urlsplit(self.path)
        host = (self.headers.get("Host") or "").lower()
        if host.startswith("["):
            host_only = host.split("]")[0] + "]"
        else:
            host_only = host.rsplit(":", 1)[0] if ":" in host else host
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        req = Request(time=now, mono=mono, tls=self.server.tls, port=self.server.server_address[1],
                      method=self.command, host=host_only, path=split.path, query=split.query,
                      user_agent=self.headers.get("User-Agent", ""),
                      headers={k: v for k, v in self.headers.items()},
                      body=body.decode("utf-8", errors="replace") if body else "")
        svc._log(req)
        try:
            resp = svc._respond(req)
        except Exception as e:  # a scenario route failed: answer 500, keep serving
            resp = Response(500, f"route error: {e!r}", "text/plain")
        self.send_response(resp.status)
        self.send_header("Content-Type", resp.content_type)
        self.send_header("Content-Length", str(len(resp.body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in resp.headers.items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(resp.body)

    do_GET = do_POST = do_HEAD = do_PUT = do_OPTIONS = _handle


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, addr, service, tls_context):
        self.service = service
        self.tls_context = tls_context
        self.tls = tls_context is not None
        self.connections = set()
        self.conn_lock = threading.Lock()
        super().__init__(addr, _Handler)

    def finish_request(self, request, client_address):
        # The handshake runs here, in the request's own thread, so one slow or
        # failing client never blocks accept(). Connections are kept alive (as
        # a real service does) until idle for KEEP_ALIVE seconds or stop().
        request.settimeout(KEEP_ALIVE)
        with self.conn_lock:
            self.connections.add(request)
        if self.tls_context is not None:
            raw = request
            try:
                request = self.tls_context.wrap_socket(raw, server_side=True)
                with self.conn_lock:
                    self.connections.discard(raw)
                    self.connections.add(request)
            except (ssl.SSLError, OSError) as e:
                self.service._log(Request(kind="tls-error", time=time.time(), mono=time.monotonic(),
                                          tls=True, port=self.server_address[1], error=str(e),
                                          method="", host="", path="", query="", user_agent=""))
                self._forget(raw)
                return
        try:
            self.RequestHandlerClass(request, client_address, self)
        finally:
            self._forget(request)

    def _forget(self, request):
        with self.conn_lock:
            self.connections.discard(request)
        try:
            request.close()
        except OSError:
            pass

    def drop_connections(self):
        with self.conn_lock:
            conns = list(self.connections)
        for c in conns:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass  # client went away mid-request: nothing to report


class StandInService:
    def __init__(self, log_path, cert=None, key=None, address="127.0.0.1"):
        self.log_path = log_path
        self.address = address
        self._cond = threading.Condition(threading.RLock())
        self._requests = []
        self._reports = []
        self._routes = []      # (host or None, path, fn(req) -> Response, prefix?)
        self._control = {}     # channel -> [scripts waiting to be fetched by the page]
        self._control_next = 0
        self._control_epoch = {}  # channel -> time of the latest page's "control-ready"
        self._page_dirs = []   # searched in order; each has <host>/ and _any/ subfolders
        self._servers = {}     # port -> (_Server, thread)
        self._tls_context = None
        if cert:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(cert, key)
            ctx.set_alpn_protocols(["http/1.1"])
            self._tls_context = ctx
        self._log_file = open(log_path, "a", buffering=1) if log_path else None

    # ---- lifetime ---------------------------------------------------------
    def start(self, port=443, tls=True):
        """Listen on port (idempotent). Returns self."""
        if port in self._servers:
            return self
        srv = _Server((self.address, port), self, self._tls_context if tls else None)
        t = threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.05},
                             name=f"stand-in-{port}", daemon=True)
        t.start()
        self._servers[port] = (srv, t)
        return self

    def stop(self, port=None):
        """Close the listening socket(s) and drop open connections: from now
        on connections are refused, as with a service that is down."""
        for p in [port] if port is not None else list(self._servers):
            entry = self._servers.pop(p, None)
            if entry:
                srv, t = entry
                srv.shutdown()
                srv.server_close()
                srv.drop_connections()
                t.join(timeout=5)

    def listening(self, port=443):
        return port in self._servers

    def close(self):
        self.stop()
        if self._log_file:
            self._log_file.close()
            self._log_file = None

    # ---- content ----------------------------------------------------------
    def add_page_dir(self, directory, first=True):
        """A folder with one subfolder per host (velmoria.com/, other.example/, ...)
        and _any/ for pages every host serves."""
        if first:
            self._page_dirs.insert(0, directory)
        else:
            self._page_dirs.append(directory)

    def route(self, path, fn=None, host=None, body=None, status=200,
              content_type="text/html; charset=utf-8", headers=None, prefix=False):
        """Answer `path` (on `host`, or every host) with fn(req) or a fixed body;
        with prefix=True every path that starts with `path`.
        Newer routes win over older ones and over page folders."""
        if fn is None:
            fixed = Response(status, body or b"", content_type, headers)
            fn = lambda req: fixed  # noqa: E731
        self._routes.insert(0, (host, path, fn, prefix))

    def route_page(self, path, page, host=None, prefix=False):
        """Answer `path` with the page file `page` (relative to a page folder,
        e.g. "_any/generic.html"), whatever the request's own path."""
        def serve(req):
            for d in self._page_dirs:
                cand = os.path.join(d, page)
                if os.path.isfile(cand):
                    with open(cand, "rb") as f:
                        return Response(200, f.read())
            return Response(404, f"no page {page}\n", "text/plain; charset=utf-8")
        self.route(path, serve, host=host, prefix=prefix)

    # ---- page control -------------------------------------------------------
    # Pages that load /control.js poll CONTROL_PATH?ch=<channel> for scripts
    # to run and report each outcome as {event: "result", ch, id, ok, value|error}.
    def control(self, channel, code):
        """Queue a script (the body of an async function) for the page on
        `channel`; returns its id, to be matched with the page's result report."""
        with self._cond:
            self._control_next += 1
            cid = self._control_next
            self._control.setdefault(channel, []).append({"id": cid, "code": code})
            self._cond.notify_all()
        return cid

    def _take_control(self, req):
        channel = dict(urllib.parse.parse_qsl(req.query)).get("ch", "")
        deadline = time.monotonic() + CONTROL_HOLD
        with self._cond:
            while True:
                if req.mono < self._control_epoch.get(channel, 0.0):
                    return Response(204, b"", "text/plain")  # a poll of a page that has been replaced
                queue = self._control.get(channel)
                if queue:
                    return Response(200, json.dumps(queue.pop(0)), "application/json")
                left = deadline - time.monotonic()
                if left <= 0:
                    return Response(204, b"", "text/plain")
                self._cond.wait(min(left, 0.25))

    def _respond(self, req):
        if req.path == REPORT_PATH:
            return self._take_report(req)
        if req.path == CONTROL_PATH:
            return self._take_control(req)
        for host, path, fn, prefix in self._routes:
            if (req.path.startswith(path) if prefix else path == req.path) and (host is None or host == req.host):
                r = fn(req)
                return r if isinstance(r, Response) else Response(200, r)
        if req.method in ("GET", "HEAD"):
            found = self._find_page(req.host, req.path)
            if found:
                ctype = mimetypes.guess_type(found)[0] or "application/octet-stream"
                if ctype.startswith("text/") or ctype in ("application/javascript", "image/svg+xml"):
                    ctype += "; charset=utf-8"
                with open(found, "rb") as f:
                    return Response(200, f.read(), ctype)
        return Response(404, f"no page for {req.host}{req.path}\n", "text/plain; charset=utf-8")

    def _find_page(self, host, path):
        rel = urllib.parse.unquote(path).lstrip("/")
        if rel.endswith("/") or rel == "":
            rel += "index.html"
        parts = [p for p in rel.split("/") if p not in ("", ".")]
        if ".." in parts:
            return None
        for d in self._page_dirs:
            for sub in (host, "_any"):
                cand = os.path.join(d, sub, *parts)
                if os.path.isdir(cand):
                    cand = os.path.join(cand, "index.html")
                if os.path.isfile(cand):
                    return cand
        return None

    def _take_report(self, req):
        cors = {"Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*",
                "Access-Control-Allow-Methods": "GET, POST, OPTIONS"}
        if req.method == "OPTIONS":
            return Response(204, b"", "text/plain", cors)
        if req.method == "POST":
            raw = req.body
        else:
            raw = json.dumps(dict(urllib.parse.parse_qsl(req.query)))
        try:
            value = json.loads(raw) if raw else None
        except ValueError:
            value = raw
        rep = {"time": req.time, "mono": req.mono, "host": req.host, "value": value,
               "referer": req.headers.get("Referer", "")}
        with self._cond:
            if isinstance(value, dict) and value.get("event") == "control-ready" and isinstance(value.get("ch"), str):
                self._control_epoch[value["ch"]] = req.mono
            self._reports.append(rep)
            self._cond.notify_all()
        if self._log_file:
            self._log_file.write(json.dumps({"kind": "report", **rep}) + "\n")
        return Response(204, b"", "text/plain", cors)

    # ---- log ----------------------------------------------------------------
    def _log(self, req):
        req.setdefault("kind", "request")
        with self._cond:
            self._requests.append(req)
            self._cond.notify_all()
        if self._log_file:
            self._log_file.write(json.dumps(req) + "\n")

    def requests(self, **match):
        """Logged requests (kind "request") matching every given field;
        a callable value is used as a predicate."""
        with self._cond:
            reqs = [r for r in self._requests if r.get("kind") == "request"]
        return [r for r in reqs if _matches(r, match)]

    def tls_errors(self):
        with self._cond:
            return [r for r in self._requests if r.get("kind") == "tls-error"]

    def reports(self):
        with self._cond:
            return list(self._reports)

    def clear(self):
        with self._cond:
            self._requests.clear()
            self._reports.clear()

    def wait_for_request(self, timeout, after=0.0, **match):
        """First request (at or after monotonic time `after`) that matches, or None."""
        return self._wait(lambda: next((r for r in self.requests(**match) if r["mono"] >= after), None),
                          timeout)

    def wait_for_report(self, timeout, predicate=lambda value: True):
        return self._wait(lambda: next((r for r in self.reports() if predicate(r["value"])), None),
                          timeout)

    def _wait(self, find, timeout):
        deadline = time.monotonic() + timeout
        with self._cond:  # an RLock: find() may take it again
            while True:
                found = find()
                if found is not None:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(min(left, 0.25))


def _matches(req, match):
    for k, want in match.items():
        have = req.get(k)
        if callable(want):
            if not want(have):
                return False
        elif have != want:
            return False
    return True


def load_log(path):
    """The entries of a requests.jsonl file (requests, TLS errors, reports)."""
    with open(path) as f:
        return [Request(json.loads(line)) for line in f if line.strip()]


def closed_port(address="127.0.0.1"):
    """A TCP port on which nothing listens (connections are refused)."""
    with socket.socket() as s:
        s.bind((address, 0))
        return s.getsockname()[1]
