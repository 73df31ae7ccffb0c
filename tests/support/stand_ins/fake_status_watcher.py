#!/usr/bin/python3
"""A stand-in tray host for tests, on the session bus.

Owns org.kde.StatusNotifierWatcher and accepts RegisterStatusNotifierItem. A test reads what a host
would show and clicks items through org.vestrolux.FakeWatcher on /StatusNotifierWatcher:
  Items() -> as                      the registered item services, in order
  Show(service) -> s                 JSON {"properties": {...}, "layout": {"revision", "entries": [...]}}
                                     where each entry is {"id": number, ...its dbusmenu properties}
  Click(service, label) -> b         sends "clicked" to the item with that label; false when none has it
Every call reads the item afresh over the bus, as a host does after LayoutUpdated.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

from dbus_values import plain

WATCHER = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
CONTROL = "org.vestrolux.FakeWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def split_service(service):
    # A service is a bus name, or a bus name followed by an object path.
    if "/" in service:
        name, path = service.split("/", 1)
        return name, "/" + path
    return service, "/StatusNotifierItem"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if service.startswith("/"):
            service = sender + service
        if service not in self.items:
            self.items.append(str(service))
        self.StatusNotifierItemRegistered(service)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
        }

    def menu_of(self, service):
        name, path = split_service(service)
        item = self.bus.get_object(name, path)
        properties = plain(item.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE))
        return name, properties, self.bus.get_object(name, properties["Menu"])

    @dbus.service.method(CONTROL, in_signature="", out_signature="as")
    def Items(self):
        return self.items

    @dbus.service.method(CONTROL, in_signature="s", out_signature="s")
    def Show(self, service):
        _, properties, menu = self.menu_of(service)
        revision, (root, root_props, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"),
                                                                  dbus_interface=MENU)
        entries = []
        for child in children:
            number, props, _ = child
            entry = {"id": int(number)}
            entry.update(plain(props))
            entries.append(entry)
        pixmaps = properties.pop("IconPixmap", [])
        properties["IconPixmap"] = [[w, h, len(data)] for w, h, data in pixmaps]
        return json.dumps({"properties": properties, "layout": {"revision": int(revision), "entries": entries}},
                          ensure_ascii=False)

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="b")
    def Click(self, service, label):
        _, _, menu = self.menu_of(service)
        _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
        for number, props, _ in children:
            if props.get("label", "").replace("__", "_") == label:
                menu.Event(number, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0), dbus_interface=MENU)
                return True
        return False


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    watcher = Watcher(bus)
    if len(sys.argv) > 1:
        open(sys.argv[1], "w").close()  # tells the starter the name is owned
    GLib.MainLoop().run()
    del name, watcher


if __name__ == "__main__":
    main()
