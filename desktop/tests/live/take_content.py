#!/usr/bin/env python3
"""Checks that a take shows the screen: compares its frames with root grabs taken while it ran.

    take_content.py TAKE.mp4 GRABS_FOLDER MASK SHOWN [X Y WIDTH HEIGHT]

The screen is vx-moving-screen's picture, which burns its frame number into its top-left corner and
scrolls STEP columns a frame, so a root grab tells which frame of the screen it caught, and stands in
for the frames near it, moved by their scroll. GRABS_FOLDER holds root grabs (PNG) made during the
take. MASK lists rectangles "x y w h", a line each, where the grabs show what the take leaves out (the
program's own windows, the pointer). SHOWN is the moving screen's log of when each of its frames
showed. The rectangle, for a take of an area, is the part of the screen the take shows.

Fails when any frame of the take is black or shows no frame number; when a frame shows the screen
over LATE after the screen moved on (a take that stands still or falls behind), judged on every frame
against SHOWN on the take's own clock; when a frame differs from the grab nearest to it, moved by the
scroll, by more than a small mean absolute difference outside the mask (the encoder's loss stays
well under it; a black, stale or shifted picture is far over); or when a second the grabs span has
no frame so compared, or they span under four seconds. Prints one line per second compared. On a
loaded machine the screen, the take and the grabs each fall behind and catch up in bursts, so a grab
and a frame of the very same moment are rare there: neither check needs one."""
import glob
import json
import subprocess
import sys

import numpy

SCALE = 2  # everything is compared at half size: the encoder's noise averages out, and it is 4x faster
CELL = 32 // SCALE
LIMIT = 12.0  # mean absolute difference per channel, 0..255
STEP = 9  # columns the moving screen scrolls a frame
NEAR = 40  # frames of the screen a grab stands in for, moved by the scroll: 360 columns at most
LATE = 1.0  # seconds a frame may show the screen after it moved on: one slow grab on a loaded machine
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


def read_pngs(paths):
    """The pictures at half size, in the order given. One convert and one identify read them all: a
    process each per picture costs more than the decoding."""
    if not paths:
        return []
    sizes = subprocess.run(["identify", "-format", "%w %h\n", *paths], check=True, capture_output=True,
                           text=True).stdout.split("\n")
    out = subprocess.run(
        ["convert", *paths, "-scale", f"{100 // SCALE}%", "-depth", "8", "rgb:-"], check=True, capture_output=True
    ).stdout
    pictures, at = [], 0
    for size in sizes[: len(paths)]:
        width, height = (int(v) // SCALE for v in size.split())
        pictures.append(numpy.frombuffer(out, numpy.uint8, width * height * 3, at).reshape(height, width, 3).astype(numpy.int16))
        at += width * height * 3
    if at != len(out):
        raise SystemExit(f"FAIL: the grabs decode to {len(out)} bytes, not the {at} their sizes make")
    return pictures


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


def lateness(shown, shown_file):
    """Failures for frames that show the screen late, from (seconds, number) of the take's frames.

    A frame stamped t was read after t and before the next frame's stamp; the screen showed its number
    N from when N was drawn until N + 1 was. With c the take's start on the screen's clock, every frame
    gives drawn(N) < next + c and drawn(N + 1) > t + c - LATE. A take that shows the screen on time has
    a c that meets them all; one that stands still or falls behind by more than LATE has none."""
    drawn = {}
    for line in open(shown_file):
        parts = line.split()
        if len(parts) == 2:
            drawn[int(parts[0])] = int(parts[1]) / 1e6
    low, high, low_at, high_at = -1e18, 1e18, None, None
    # The last frame is the closing picture: the last one read, stamped at the stop.
    for (seconds, number), (after, _) in zip(shown[:-1], shown[1:]):
        if number not in drawn:
            return [f"the frame at {seconds:.2f} s shows screen frame {number}, which the screen never drew"]
        if drawn[number] - after > low:
            low, low_at = drawn[number] - after, (seconds, number)
        if number + 1 in drawn and drawn[number + 1] - seconds + LATE < high:
            high, high_at = drawn[number + 1] - seconds + LATE, (seconds, number)
    if low < high:
        return []
    return [f"the frame at {high_at[0]:.2f} s shows screen frame {high_at[1]}, over {LATE} s after the screen moved on "
            f"(as judged from the frame at {low_at[0]:.2f} s, which shows {low_at[1]})"]


def main():
    take, grabs_folder, mask_file, shown_file = sys.argv[1:5]
    ax, ay, aw, ah = (int(v) // SCALE for v in sys.argv[5:9]) if len(sys.argv) >= 9 else (0, 0, 0, 0)
    failures = []
    grabs = {}  # screen frame number -> the whole screen's grab
    for picture in read_pngs(sorted(glob.glob(f"{grabs_folder}/*.png"))):
        number = frame_number(picture[ay : ay + ah, ax : ax + aw] if aw and ah else picture)
        if number is not None:
            grabs.setdefault(number, picture)
    if not grabs:
        print("FAIL: no root grab shows a frame number")
        return 1
    screen_height, screen_width = next(iter(grabs.values())).shape[:2]
    if not (aw and ah):
        aw, ah = screen_width, screen_height
    # Where the grabs show the screen as the take does: outside what the take leaves out, and below
    # the frame number, which does not scroll with the picture.
    keep = numpy.ones((screen_height, screen_width), bool)
    for line in open(mask_file):
        parts = line.split()
        if len(parts) == 4:
            x, y, w, h = (int(v) // SCALE for v in parts)
            keep[max(0, y - 2) : max(0, y + h + 2), max(0, x - 2) : max(0, x + w + 2)] = False
    keep[: 3 * CELL, : 18 * CELL] = False
    numbers = numpy.array(sorted(grabs))

    def expected(number):
        """(grab, columns shifted) for the grab that shows the screen nearest to that frame, moved by the
        screen's scroll since: the picture scrolls STEP columns a frame, so frames an even number apart
        are a whole number of columns apart at half size. None when no grab lies near enough."""
        near = numbers[(numbers - number) % 2 == 0]
        if not len(near):
            return None
        grab_number = int(near[numpy.argmin(numpy.abs(near - number))])
        if abs(grab_number - number) > NEAR:
            return None
        return grab_number, (number - grab_number) * STEP // SCALE

    matched = {}  # second of the take -> differences with grabs of the screen near that moment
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
        found = expected(number)
        if found is None or picture.shape[:2] != (ah, aw):
            continue
        grab_number, shift = found
        # Column x of the take is column x + shift of the grab; only columns both show are compared.
        left, right = max(ax, -shift), min(ax + aw, screen_width - shift)
        if right - left < aw // 2:
            continue
        seen = picture[:, left - ax : right - ax]
        then = grabs[grab_number][ay : ay + ah, left + shift : right + shift]
        both = keep[ay : ay + ah, left : right] & keep[ay : ay + ah, left + shift : right + shift]
        difference = numpy.abs(seen - then)[both].mean()
        matched.setdefault(int(seconds), []).append(difference)
    if frames == 0:
        failures.append("the take has no frames")
    failures += lateness(shown, shown_file)
    # The grabs cover the middle of the take (it starts before them and ends after them): every second
    # between the first and the last one they reach is compared.
    first, last = (min(matched), max(matched)) if matched else (0, -1)
    for second in range(first, last + 1):
        found = matched.get(second, [])
        if not found:
            failures.append(f"no frame of second {second} lies near a root grab")
            continue
        worst = max(found)
        print(f"second {second}: {len(found)} frames compared with root grabs, mean absolute difference "
              f"up to {worst:.1f}")
        if worst > LIMIT:
            failures.append(f"second {second} differs from the screen by {worst:.1f} (more than {LIMIT})")
    if last - first < 3:
        failures.append(f"only {last - first + 1} seconds of the take lie near root grabs")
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
