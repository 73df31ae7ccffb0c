#!/usr/bin/env python3
"""Reads the composed stage from a screenshot: where the 16:9 counter picture lands, and colours at
fractions of it.

    compose_probe.py rect PICTURE top|bottom     prints "X Y WIDTH HEIGHT" of the picture
    compose_probe.py at PICTURE X Y W H FX FY     prints "R G B", the mean of 5 × 5 pixels there

The rectangle is found from the flat green field of the counter fixture: its widest extent gives the
width (the field reaches both sides), the height follows from 16:9, and the top or bottom edge of the
field that is known to be whole gives the position."""
import subprocess
import sys

FIELD = (32, 176, 96)
TOLERANCE = 48


def load(path):
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while data[at : at + 1].isspace():
            at += 1
        start = at
        while not data[at : at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    return int(fields[1]), int(fields[2]), data[at + 1 :]


def main():
    mode, path = sys.argv[1], sys.argv[2]
    width, height, pixels = load(path)

    def rgb(x, y):
        at = (y * width + x) * 3
        return pixels[at], pixels[at + 1], pixels[at + 2]

    if mode == "rect":
        xs, ys = [], []
        for y in range(0, height, 2):
            for x in range(0, width, 2):
                if all(abs(c - f) <= TOLERANCE for c, f in zip(rgb(x, y), FIELD)):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            sys.exit(1)
        left, right = min(xs), max(xs) + 2
        w = right - left
        h = round(w * 9 / 16)
        top = min(ys) if sys.argv[3] == "top" else max(ys) + 2 - h
        print(left, top, w, h)
        return
    x, y, w, h, fx, fy = (float(v) for v in sys.argv[3:9])
    px, py = round(x + fx * w), round(y + fy * h)
    sums = [0, 0, 0]
    n = 0
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            if 0 <= px + dx < width and 0 <= py + dy < height:
                for i, c in enumerate(rgb(px + dx, py + dy)):
                    sums[i] += c
                n += 1
    print(*(round(s / max(1, n)) for s in sums))


main()
