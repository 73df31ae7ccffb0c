#!/usr/bin/env python3
"""Checks that a take shows the screen: compares its frames with root grabs taken while it ran.

    take_content.py TAKE.mp4 GRABS_FOLDER MASK [X Y WIDTH HEIGHT]

The screen is vx-moving-screen's picture, which burns its frame number into its top-left corner, so a
root grab and a frame of the take that carry the same number were taken at the same moment of the
screen. GRABS_FOLDER holds root grabs (PNG) made during the take. MASK lists rectangles "x y w h", a
line each, where the grabs show what the take leaves out (the program's own windows, the pointer).
The rectangle, for a take of an area, is the part of the screen the take shows.

Fails when any frame of the take is black or shows no frame number, when a second of the take the
grabs span has no grab of the same moment, when they span under four seconds, or when a frame differs from its grab by more than a small mean absolute
difference outside the mask (the encoder's loss stays well under it; a black or frozen picture is far
over). Prints one line per second of the take."""
import glob
import json
import subprocess
import sys

import numpy

SCALE = 2  # everything is compared at half size: the encoder's noise averages out, and it is 4x faster
CELL = 32 // SCALE
LIMIT = 12.0  # mean absolute difference per channel, 0..255
BLACK = 20.0  # a frame whose mean is below this is black


def frame_number(picture):
    """The number in the 16 cells at (32, 32), or None when the cells are not there."""
    bits = []
    for cell in range(16):
        x = CELL + cell * CELL + CELL // 2
        y = CELL + CELL // 2
        bits.append(picture[y - 3 : y + 4, x - 3 : x + 4].mean() > 128)
    if not bits[0] or bits[15]:
        return None
    number = 0
    for bit in bits[1:15]:
        number = number * 2 + int(bit)
    return number


def read_png(path):
    out = subprocess.run(
        ["convert", path, "-scale", f"{100 // SCALE}%", "-depth", "8", "rgb:-"], check=True, capture_output=True
    ).stdout
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True).stdout
    width, height = (int(v) // SCALE for v in size.split())
    return numpy.frombuffer(out, numpy.uint8).reshape(height, width, 3).astype(numpy.int16)


def take_frames(path):
    """(seconds, picture) for every frame of the take, at half size."""
    probe = json.loads(
        subprocess.run(
            ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
             "-show_entries", "frame=pts_time", "-of", "json", path],
            check=True, capture_output=True, text=True,
        ).stdout
    )
    width, height = probe["streams"][0]["width"] // SCALE, probe["streams"][0]["height"] // SCALE
    times = [float(f["pts_time"]) for f in probe["frames"]]
    # Every frame of the take once, as it is in the file: a raw output is otherwise made at a constant
    # rate, which repeats pictures where the take's frames lie far apart and leaves some out where
    # they lie close, so that the n-th picture out is no longer the take's n-th frame.
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-vf", f"scale={width}:{height}:flags=area", "-fps_mode", "passthrough",
         "-enc_time_base", "-1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        check=True, capture_output=True,
    ).stdout
    size = width * height * 3
    if len(raw) != size * len(times):
        raise SystemExit(f"FAIL: the take lists {len(times)} frames but decodes to {len(raw) / size:g} pictures")
    for index, seconds in enumerate(times):
        chunk = raw[index * size : (index + 1) * size]
        yield seconds, numpy.frombuffer(chunk, numpy.uint8).reshape(height, width, 3).astype(numpy.int16)


def describe(shown):
    """The screen frame numbers a take showed, as runs of seconds: "0.0-2.1 s: 100..142, ..."."""
    runs = []
    for seconds, number in shown:
        if runs and number >= runs[-1][3] and number - runs[-1][3] <= 20:
            runs[-1][1], runs[-1][3] = seconds, number
        else:
            runs.append([seconds, seconds, number, number])
    return ", ".join(f"{a:.1f}-{b:.1f} s: {first}..{last}" for a, b, first, last in runs[:12])


def main():
    take, grabs_folder, mask_file = sys.argv[1:4]
    ax, ay, aw, ah = (int(v) // SCALE for v in sys.argv[4:8]) if len(sys.argv) >= 8 else (0, 0, 0, 0)
    failures = []
    grabs = {}
    for path in sorted(glob.glob(f"{grabs_folder}/*.png")):
        picture = read_png(path)
        if aw and ah:
            picture = picture[ay : ay + ah, ax : ax + aw]
        number = frame_number(picture)
        if number is not None:
            grabs.setdefault(number, picture)
    if not grabs:
        print("FAIL: no root grab shows a frame number")
        return 1
    height, width = next(iter(grabs.values())).shape[:2]
    keep = numpy.ones((height, width), bool)
    for line in open(mask_file):
        parts = line.split()
        if len(parts) == 4:
            x, y, w, h = (int(v) // SCALE for v in parts)
            x, y = x - ax, y - ay
            keep[max(0, y - 2) : max(0, y + h + 2), max(0, x - 2) : max(0, x + w + 2)] = False

    matched = {}  # second of the take -> differences with grabs of the same moment
    frames = 0
    shown = []  # (seconds, screen frame number) of every frame of the take that shows one
    for seconds, picture in take_frames(take):
        frames += 1
        if picture.mean() < BLACK:
            failures.append(f"the frame at {seconds:.2f} s is black")
            continue
        number = frame_number(picture)
        if number is None:
            failures.append(f"the frame at {seconds:.2f} s shows no frame number of the screen")
            continue
        shown.append((seconds, number))
        grab = grabs.get(number)
        if grab is None or grab.shape != picture.shape:
            continue
        difference = numpy.abs(picture - grab)[keep].mean()
        matched.setdefault(int(seconds), []).append(difference)
    if frames == 0:
        failures.append("the take has no frames")
    # The grabs cover the middle of the take (it starts before them and ends after them): every second
    # between the first and the last one they reach must match.
    first, last = (min(matched), max(matched)) if matched else (0, -1)
    for second in range(first, last + 1):
        found = matched.get(second, [])
        if not found:
            failures.append(f"no root grab matches a frame of second {second}")
            continue
        worst = max(found)
        print(f"second {second}: {len(found)} frames matched a root grab, mean absolute difference up to {worst:.1f}")
        if worst > LIMIT:
            failures.append(f"second {second} differs from the screen by {worst:.1f} (more than {LIMIT})")
    if last - first < 3:
        failures.append(f"only {last - first + 1} seconds of the take match the screen")
    if failures and shown:
        # What the take and the grabs each saw of the screen's clock, to tell a take that fell behind
        # or stood still from grabs made outside it.
        print(f"the take's {frames} frames show screen frames {describe(shown)}")
        print(f"the grabs show screen frames {min(grabs)}..{max(grabs)} ({len(grabs)} grabs)")
    for failure in failures[:20]:
        print(f"FAIL: {failure}")
    if len(failures) > 20:
        print(f"FAIL: and {len(failures) - 20} more")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
