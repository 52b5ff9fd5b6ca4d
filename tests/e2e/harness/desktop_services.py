#!/usr/bin/python3
"""Stand-ins for two desktop services on the session bus, for any engine:

- org.freedesktop.Notifications (/org/freedesktop/Notifications): Notify,
  CloseNotification, GetCapabilities, GetServerInformation, and the signals
  ActivationToken, ActionInvoked and NotificationClosed;
- org.freedesktop.ScreenSaver (/org/freedesktop/ScreenSaver and
  /ScreenSaver): Inhibit and UnInhibit.

Every call is appended as one JSON line to LOG. A scenario plays the user
through the extra interface org.velmoria.TestDesktop on the notifications
object: Click(id, token) emits ActivationToken (when token is not empty) and
ActionInvoked(id, "default"), as a desktop does for a click on the
notification; Dismiss(id) emits NotificationClosed(id, 2).

    /usr/bin/python3 desktop_services.py LOG

Debian's python3 (python3-dbus, python3-gi), not whatever python3 is first on
PATH. Writes {"ready": true} once both names are owned.
"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NOTIFICATIONS = "org.freedesktop.Notifications"
SCREENSAVER = "org.freedesktop.ScreenSaver"
TEST = "org.velmoria.TestDesktop"


class Log:
    def __init__(self, path):
        self.path = path

    def write(self, **record):
        with open(self.path, "a") as f:
            f.write(json.dumps(record) + "\n")


def plain(value):
    """D-Bus values as JSON values."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64,
                          dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    return str(value)


class Notifications(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.next_id = 1
        self.open = set()

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u",
                         sender_keyword="sender")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout,
               sender=None):
        nid = int(replaces_id) if replaces_id and int(replaces_id) in self.open else self.next_id
        if nid == self.next_id:
            self.next_id += 1
        self.open.add(nid)
        self.log.write(call="Notify", id=nid, sender=str(sender), app_name=str(app_name),
                       replaces_id=int(replaces_id), app_icon=str(app_icon), summary=str(summary),
                       body=str(body), actions=plain(actions), hints=plain(hints),
                       timeout=int(timeout))
        return dbus.UInt32(nid)

    @dbus.service.method(NOTIFICATIONS, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.log.write(call="CloseNotification", id=int(nid))
        if int(nid) in self.open:
            self.open.discard(int(nid))
            self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("stand-in", "velmoria-tests", "1.0", "1.2")

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActivationToken(self, nid, token):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    # The user, played by the scenario.
    @dbus.service.method(TEST, in_signature="us", out_signature="")
    def Click(self, nid, token):
        self.log.write(call="Click", id=int(nid), token=str(token))
        if token:
            self.ActivationToken(dbus.UInt32(nid), token)
        self.ActionInvoked(dbus.UInt32(nid), "default")

    @dbus.service.method(TEST, in_signature="u", out_signature="")
    def Dismiss(self, nid):
        self.log.write(call="Dismiss", id=int(nid))
        self.open.discard(int(nid))
        self.NotificationClosed(dbus.UInt32(nid), dbus.UInt32(2))


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, path, log, cookies):
        super().__init__(bus, path)
        self.log = log
        self.cookies = cookies

    @dbus.service.method(SCREENSAVER, in_signature="ss", out_signature="u", sender_keyword="sender")
    def Inhibit(self, application, reason, sender=None):
        cookie = self.cookies["next"]
        self.cookies["next"] += 1
        self.log.write(call="Inhibit", cookie=cookie, application=str(application),
                       reason=str(reason), sender=str(sender))
        return dbus.UInt32(cookie)

    @dbus.service.method(SCREENSAVER, in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        self.log.write(call="UnInhibit", cookie=int(cookie))


def main():
    log = Log(sys.argv[1])
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    names = [dbus.service.BusName(NOTIFICATIONS, bus), dbus.service.BusName(SCREENSAVER, bus)]
    keep = [Notifications(bus, log)]
    cookies = {"next": 1}
    keep += [ScreenSaver(bus, path, log, cookies) for path in ("/org/freedesktop/ScreenSaver", "/ScreenSaver")]
    log.write(ready=True)
    GLib.MainLoop().run()
    del names, keep


if __name__ == "__main__":
    main()
