#!/usr/bin/python3
"""A file manager's part in a drag: a small window whose one control drags the named files.

  drag_source.py READY FILE...   shows a 160×160 window at the top left of the screen; a drag that
                                 starts on it carries FILE... as a `text/uri-list` over XDND, as file
                                 managers offer files. READY is written ("x y", the control's centre
                                 in screen pixels) once the window is on screen. It exits once
                                 the drag has ended.

The test moves the pointer with xdotool (XTest), so the drag is the real protocol end to end: GTK
here, the X server, and the web view's drop handling in the program.
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    ready, paths = sys.argv[1], sys.argv[2:]
    uris = [GLib.filename_to_uri(os.path.abspath(p), None) for p in paths]

    window = Gtk.Window(title="Drag source")
    window.set_default_size(160, 160)
    window.move(0, 0)
    source = Gtk.EventBox()
    source.add(Gtk.Label(label="Drag these files"))
    window.add(source)

    source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    source.drag_source_add_uri_targets()
    source.connect("drag-data-get", lambda _w, _ctx, data, _info, _time: data.set_uris(uris))
    # The drop target reads the files from this process after the button is let go: it ends only then.
    source.connect("drag-end", lambda *_: Gtk.main_quit())

    def shown(*_):
        # Written on the first draw: the control is mapped and where the pointer will find it.
        origin = source.get_window().get_origin()
        allocation = source.get_allocation()
        with open(ready + ".tmp", "w") as out:
            out.write(f"{origin.x + allocation.width // 2} {origin.y + allocation.height // 2}\n")
        os.replace(ready + ".tmp", ready)
        return False

    window.connect("map-event", lambda *_: GLib.timeout_add(0, shown))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
