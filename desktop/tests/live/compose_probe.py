#!/usr/bin/env python3
"""Reads the composed stage from a screenshot: where the 16:9 counter picture lands, and colours at
fractions of it.

    compose_probe.py rect PICTURE top|bottom     prints "X Y WIDTH HEIGHT" of the picture
    compose_probe.py at PICTURE X Y W H FX FY     prints "R G B", the mean of 5 × 5 pixels there

The rectangle is found from the flat green field of the counter fixture: its widest extent gives the
width (the field reaches both sides), the height follows from 16:9, and the top or bottom edge of the
field that is known to be whole gives the position."""
import re
import subprocess
import sys

FIELD = "#20b060"


def magick(*args):
    return subprocess.run(["convert", *args], check=True, capture_output=True, text=True).stdout.strip()


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "rect":
        # The field white on black, then the box of the white.
        box = magick(path, "-fuzz", "15%", "-fill", "#ff00ff", "-opaque", FIELD, "-fuzz", "0", "-fill", "black",
                     "+opaque", "#ff00ff", "-fill", "white", "-opaque", "#ff00ff", "-format", "%@", "info:")
        m = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", box)
        if not m:
            sys.exit(1)
        w, h, x, y = (int(v) for v in m.groups())
        if w < 16 or h < 16:
            sys.exit(1)
        height = round(w * 9 / 16)
        top = y if sys.argv[3] == "top" else y + h - height
        print(x, top, w, height)
        return
    x, y, w, h, fx, fy = (float(v) for v in sys.argv[3:9])
    px, py = round(x + fx * w) - 2, round(y + fy * h) - 2
    print(magick(path, "-crop", f"5x5+{px}+{py}", "+repage", "-scale", "1x1!",
                 "-format", "%[fx:round(255*r)] %[fx:round(255*g)] %[fx:round(255*b)]", "info:"))


main()
