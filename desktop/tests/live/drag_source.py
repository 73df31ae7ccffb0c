#!/usr/bin/python3
"""A small window at the top left that offers one file for dragging, as a file manager does.

  drag_source.py PATH   the window is titled "Drag source"; dragging from it carries PATH's file: address
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uri = GLib.filename_to_uri(sys.argv[1], None)
window = Gtk.Window(title="Drag source")
window.set_default_size(160, 100)
window.move(0, 0)
area = Gtk.EventBox()
area.add(Gtk.Label(label="drag me"))
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
area.drag_source_add_uri_targets()
area.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris([uri]))
window.add(area)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
