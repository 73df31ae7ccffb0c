#!/usr/bin/python3
"""A stand-in notification server for tests, on the session bus.

Owns org.freedesktop.Notifications. Every Notify call is appended to the file named by the first
argument as one JSON line. Capabilities come from FAKE_NOTIFY_CAPS (comma separated; default
"actions,body,body-markup"); FAKE_NOTIFY_SILENT=1 makes GetCapabilities never answer. A test makes
the server send ActionInvoked (and then NotificationClosed) with the method
org.vestrolux.FakeNotifications.Invoke(id, action) on the same object.
"""
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

from dbus_values import plain

PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"
CONTROL = "org.vestrolux.FakeNotifications"


class Server(dbus.service.Object):
    def __init__(self, bus, record_path):
        super().__init__(bus, PATH)
        self.record_path = record_path
        self.next_id = 0
        caps = os.environ.get("FAKE_NOTIFY_CAPS", "actions,body,body-markup")
        self.caps = [c for c in caps.split(",") if c]

    @dbus.service.method(IFACE, in_signature="", out_signature="as", async_callbacks=("reply", "error"))
    def GetCapabilities(self, reply, error):
        if os.environ.get("FAKE_NOTIFY_SILENT") == "1":
            return  # never answers: the caller's time-out decides
        reply(self.caps)

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.next_id += 1
        record = {
            "id": self.next_id, "app_name": str(app_name), "app_icon": str(app_icon), "summary": str(summary),
            "body": str(body), "actions": plain(actions), "hints": plain(hints), "timeout": int(timeout),
        }
        with open(self.record_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record, ensure_ascii=False) + "\n")
        return self.next_id

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        self.NotificationClosed(notification_id, 3)

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake-notifications", "vestrolux-tests", "1", "1.2")

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.method(CONTROL, in_signature="us", out_signature="")
    def Invoke(self, notification_id, action_key):
        self.ActionInvoked(notification_id, action_key)
        self.NotificationClosed(notification_id, 2)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
    server = Server(bus, sys.argv[1])
    GLib.MainLoop().run()
    del name, server


if __name__ == "__main__":
    main()
