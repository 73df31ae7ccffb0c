#!/usr/bin/env python3
"""Reads an export of flash_beep_video.sh back: where each flash starts and where its beep starts, both
in the file's own time line (edit lists and codec delays honoured, as ffmpeg and browsers do).

    flash_beep_read.py FILE FLASHES TOLERANCE_MS [FAST_FROM_S FAST_TOLERANCE_MS]

FLASHES is how many flashes the file must show. From FAST_FROM_S on (a sped-up part) the looser
tolerance applies. Prints each flash with its beep's offset and the worst offsets; exits 1 with the
problems when a beep is missing, off by more than its tolerance, or the sound ends before the last."""
import math
import struct
import subprocess
import sys

RATE = 48000


def probe_times(path, stream):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "frame=pts_time", "-of", "csv=p=0", path],
        check=True, capture_output=True, text=True).stdout
    return [float(line.strip(",")) for line in out.split() if line.strip(",") not in ("", "N/A")]


def main():
    path, flashes = sys.argv[1], int(sys.argv[2])
    tolerance = float(sys.argv[3]) / 1000
    fast_from = float(sys.argv[4]) if len(sys.argv) > 5 else math.inf
    fast_tolerance = float(sys.argv[5]) / 1000 if len(sys.argv) > 5 else tolerance
    # The lower-left eighth of each picture, 8×8 grey: a flash is bright there.
    pixels = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-vf", "crop=iw/8:ih/4:0:ih*3/4,scale=8:8,format=gray",
         "-fps_mode", "passthrough", "-f", "rawvideo", "-"], check=True, capture_output=True).stdout
    levels = [sum(pixels[i:i + 64]) / 64 for i in range(0, len(pixels), 64)]
    picture_times = probe_times(path, "v:0")
    lit = [picture_times[n] for n, v in enumerate(levels) if v > 200 and (n == 0 or levels[n - 1] <= 200)]
    data = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-ac", "1", "-ar", str(RATE), "-f", "s16le", "-"],
        check=True, capture_output=True).stdout
    samples = struct.unpack(f"<{len(data) // 2}h", data)
    # The decoded samples start at the sound's first frame, which may lie before 0.
    first_sound = probe_times(path, "a:0")[0]
    sound_end = first_sound + len(samples) / RATE

    def beep_near(at):
        start = max(0, int((at - 0.15 - first_sound) * RATE))
        for i in range(start, min(len(samples), start + int(0.3 * RATE))):
            if abs(samples[i]) > 0.25 * 32768:
                return first_sound + i / RATE
        return None

    problems, offsets = [], []
    if len(lit) != flashes:
        problems.append(f"{len(lit)} flashes, not {flashes}")
    for at in lit:
        beep = beep_near(at)
        limit = fast_tolerance if at >= fast_from - 1e-6 else tolerance
        if beep is None:
            problems.append(f"no beep at the flash of {at:.3f} s")
            continue
        offset = beep - at
        offsets.append((at, offset))
        print(f"flash at {at * 1000:.1f} ms: beep {offset * 1000:+.1f} ms")
        if abs(offset) > limit:
            problems.append(f"the beep of {at:.3f} s is {offset * 1000:+.1f} ms off (limit {limit * 1000:.0f} ms)")
    if offsets:
        worst = max(offsets, key=lambda o: abs(o[1]))
        print(f"worst offset {worst[1] * 1000:+.1f} ms at {worst[0]:.3f} s; sound until {sound_end:.3f} s")
    if lit and sound_end < lit[-1] + 0.03:
        problems.append(f"the sound ends at {sound_end:.3f} s, before the last beep")
    if problems:
        sys.exit("; ".join(problems[:8]))


if __name__ == "__main__":
    main()
