#!/usr/bin/env python3
"""Reads the frame number that counter_video.sh burnt into a frame, from a picture of it.

    counter_read.py PICTURE [X Y WIDTH HEIGHT]

The optional rectangle limits the search to part of the picture (a player on a screenshot). The video's
picture is found as the box of its flat green field, wherever and however large it is shown; the bar's
16 cells are then sampled at their centres. Prints the number, or exits 1 when no bar is there."""
import subprocess
import sys

FIELD = (32, 176, 96)
TOLERANCE = 48


def load(path, crop):
    args = ["convert", path]
    if crop:
        x, y, w, h = crop
        args += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
    # Half size is plenty (a cell is 1/18 of the picture's width) and reads four times faster.
    data = subprocess.run(args + ["-scale", "50%", "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    # Binary PPM: "P6", width, height, maximum value, each separated by white space, then the samples.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at : at + 1].isspace():
            at += 1
        start = at
        while not data[at : at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    return int(fields[1]), int(fields[2]), data[at + 1 :]


def read_counter(width, height, pixels):
    def rgb(x, y):
        at = (y * width + x) * 3
        return pixels[at], pixels[at + 1], pixels[at + 2]

    def is_field(x, y):
        return all(abs(a - b) <= TOLERANCE for a, b in zip(rgb(x, y), FIELD))

    # The field's box, from a coarse grid: fine enough for any picture shown over 128 pixels wide.
    step = 2
    xs = [x for x in range(0, width, step) if any(is_field(x, y) for y in range(0, height, 8))]
    ys = [y for y in range(0, height, step) if any(is_field(x, y) for x in range(0, width, 8))]
    if len(xs) < 8 or len(ys) < 8:
        return None
    left, right, top, bottom = xs[0], xs[-1] + step, ys[0], ys[-1] + step
    w, h = right - left, bottom - top
    bar_left, bar_w = left + w / 16, w * 14 / 16
    middle = int(top + h / 8 + h / 8)
    bits = []
    for cell in range(16):
        cx = int(bar_left + bar_w * (cell + 0.5) / 16)
        total = 0
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                total += sum(rgb(min(max(cx + dx, 0), width - 1), min(max(middle + dy, 0), height - 1)))
        bits.append(1 if total / 27 > 128 else 0)
    if bits[0] != 1 or bits[15] != 0:
        return None
    value = 0
    for bit in bits[1:15]:
        value = value * 2 + bit
    return value


def main():
    crop = [int(v) for v in sys.argv[2:6]] if len(sys.argv) >= 6 else None
    number = read_counter(*load(sys.argv[1], crop))
    if number is None:
        sys.exit(1)
    print(number)


if __name__ == "__main__":
    main()
