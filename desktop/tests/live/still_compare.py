#!/usr/bin/env python3
"""Compares an exported still with the stage's picture on a screenshot, pixel for pixel.

    still_compare.py SHOT STILL X Y [DIFF.png]

The stage must show the picture at its own size (one screen pixel a composition pixel), near (X, Y) of
the shot: the exact place is found within 4 pixels of it, then every pixel of the still is compared with
the shot's. Pixels the still leaves wholly or partly see-through (a picture's rounded corners) show
whatever lies behind it on the screen, so they are left out. Prints the place, the largest difference of a channel and how many pixels differ by more
than 2 (with the box they lie in); exits 1 when any does. DIFF.png, when named, shows those pixels white.
"""
import subprocess
import sys

TOLERANCE = 2
REACH = 4


def size_of(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True)
    return tuple(int(v) for v in size.stdout.split())


def rgb(path):
    width, height = size_of(path)
    data = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout
    return width, height, data


def opaque(path):
    """Whether each pixel of the picture is wholly opaque, row by row."""
    data = subprocess.run(["convert", path, "-alpha", "extract", "-depth", "8", "gray:-"], check=True,
                          capture_output=True).stdout
    return [v == 255 for v in data]


def main():
    shot_path, still_path, x0, y0 = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    sw, sh, shot = rgb(shot_path)
    w, h, still = rgb(still_path)
    shown = opaque(still_path)

    def worst(dx, dy, step):
        """The largest channel difference with the still placed at (dx, dy), over every step-th pixel."""
        top = 0
        for y in range(0, h, step):
            a = (y * w) * 3
            b = ((y + dy) * sw + dx) * 3
            for x in range(0, w, step):
                if not shown[y * w + x]:
                    continue
                i, j = a + 3 * x, b + 3 * x
                d = max(abs(still[i] - shot[j]), abs(still[i + 1] - shot[j + 1]), abs(still[i + 2] - shot[j + 2]))
                if d > top:
                    top = d
        return top

    places = [(x0 + dx, y0 + dy) for dy in range(-REACH, REACH + 1) for dx in range(-REACH, REACH + 1)
              if 0 <= x0 + dx and x0 + dx + w <= sw and 0 <= y0 + dy and y0 + dy + h <= sh]
    if not places:
        sys.exit(f"a {w}x{h} still does not fit the {sw}x{sh} shot at ({x0}, {y0})")
    px, py = min(places, key=lambda p: worst(p[0], p[1], 7))

    top, beyond = 0, 0
    box = [w, h, -1, -1]
    mask = bytearray(w * h)
    for y in range(h):
        a = (y * w) * 3
        b = ((y + py) * sw + px) * 3
        for x in range(w):
            if not shown[y * w + x]:
                continue
            i, j = a + 3 * x, b + 3 * x
            d = max(abs(still[i] - shot[j]), abs(still[i + 1] - shot[j + 1]), abs(still[i + 2] - shot[j + 2]))
            if d > top:
                top = d
            if d > TOLERANCE:
                beyond += 1
                mask[y * w + x] = 255
                box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    where = f", in {box[2] - box[0] + 1}x{box[3] - box[1] + 1}+{box[0]}+{box[1]}" if beyond else ""
    print(f"at {px},{py}: largest difference {top}, {beyond} pixels beyond {TOLERANCE}{where}")
    if len(sys.argv) > 5 and beyond:
        subprocess.run(["convert", "-size", f"{w}x{h}", "-depth", "8", "gray:-", sys.argv[5]], input=bytes(mask),
                       check=True)
    sys.exit(1 if beyond else 0)


main()
