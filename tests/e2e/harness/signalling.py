"""The stand-in service's call signalling: rooms of peers that pass each
other JSON messages (offers, answers, hang-ups) over plain HTTPS, with a
long poll for what is waiting. No WebSocket, so the server stays the simple
threaded one.

    POST /api/call/join?room=R           -> {"peer": ID, "others": [IDs]}
    POST /api/call/send?room=R&peer=ID   body: JSON message -> 204
         (to every other peer of the room, as {"from": ID, ...message})
    GET  /api/call/poll?room=R&peer=ID   -> {"messages": [...]}, held up to
         POLL_HOLD seconds while nothing waits
    POST /api/call/leave?room=R&peer=ID  -> 204; the others get {"type": "left"}

A peer that is not in the room gets 404, a body that is not a JSON object
400: a page that sends nonsense learns so at once.
"""

import json
import threading
import time
import urllib.parse

from .server import Response

PREFIX = "/api/call/"
POLL_HOLD = 10
MAX_MESSAGE = 256 * 1024


class Signalling:
    def __init__(self):
        self._cond = threading.Condition()
        self._rooms = {}   # room -> {peer id: [waiting messages]}
        self._next = 0
        self.log = []      # (room, from, message type) for the scenarios

    def install(self, service, host="velmoria.com"):
        service.route(PREFIX, self._handle, host=host, prefix=True)
        return self

    def peers(self, room):
        with self._cond:
            return sorted(self._rooms.get(room, {}))

    def _handle(self, req):
        action = req.path[len(PREFIX):]
        q = dict(urllib.parse.parse_qsl(req.query))
        room = q.get("room", "")
        if not room:
            return _json(400, {"error": "no room"})
        if action == "join" and req.method == "POST":
            return self._join(room)
        peer = q.get("peer", "")
        with self._cond:
            if peer not in self._rooms.get(room, {}):
                return _json(404, {"error": f"no peer {peer!r} in room {room!r}"})
        if action == "send" and req.method == "POST":
            return self._send(room, peer, req.body)
        if action == "poll" and req.method == "GET":
            return self._poll(room, peer)
        if action == "leave" and req.method == "POST":
            self._leave(room, peer)
            return Response(204, b"", "text/plain")
        return _json(405, {"error": f"{req.method} {action} not served"})

    def _join(self, room):
        with self._cond:
            self._next += 1
            peer = f"p{self._next}"
            members = self._rooms.setdefault(room, {})
            others = sorted(members)
            members[peer] = []
            self.log.append((room, peer, "join"))
        return _json(200, {"peer": peer, "others": others})

    def _send(self, room, peer, body):
        if len(body) > MAX_MESSAGE:
            return _json(413, {"error": "message too large"})
        try:
            message = json.loads(body)
        except ValueError:
            message = None
        if not isinstance(message, dict):
            return _json(400, {"error": "the message is not a JSON object"})
        message = {**message, "from": peer}
        with self._cond:
            for other, queue in self._rooms.get(room, {}).items():
                if other != peer:
                    queue.append(message)
            self.log.append((room, peer, str(message.get("type"))))
            self._cond.notify_all()
        return Response(204, b"", "text/plain")

    def _poll(self, room, peer):
        deadline = time.monotonic() + POLL_HOLD
        with self._cond:
            while True:
                queue = self._rooms.get(room, {}).get(peer)
                if queue is None:
                    return _json(404, {"error": "left the room"})
                if queue:
                    out = list(queue)
                    queue.clear()
                    return _json(200, {"messages": out})
                left = deadline - time.monotonic()
                if left <= 0:
                    return _json(200, {"messages": []})
                self._cond.wait(min(left, 0.5))

    def _leave(self, room, peer):
        with self._cond:
            members = self._rooms.get(room, {})
            members.pop(peer, None)
            for queue in members.values():
                queue.append({"type": "left", "from": peer})
            if not members:
                self._rooms.pop(room, None)
            self.log.append((room, peer, "leave"))
            self._cond.notify_all()


def _json(status, value):
    return Response(status, json.dumps(value), "application/json")
