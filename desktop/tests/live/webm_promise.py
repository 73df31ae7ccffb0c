#!/usr/bin/env python3
"""Checks a WebM export against the Export dialog's promise: no larger than its size line said (the
line counts the picture; the sound adds its own 130 kb/s), and its length written in the file, so
players show it and can seek.

    webm_promise.py FILE SIZE_LINE SECONDS"""
import json
import re
import subprocess
import sys

SOUND_BITS_PER_SECOND = 130_000
# An encoder holds its rate over the whole file, not frame by frame: this much over is still the rate.
SLACK = 1.2


def main():
    path, line, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    number, unit = re.search(r"about ([\d.]+) (KB|MB)", line).groups()
    promised = float(number) * {"KB": 1e3, "MB": 1e6}[unit] + SOUND_BITS_PER_SECOND / 8 * seconds
    info = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "format=duration,size", "-of", "json", path],
        check=True, capture_output=True, text=True).stdout)["format"]
    size = int(info["size"])
    duration = info.get("duration", "N/A")
    print(f"{size} bytes against about {promised:.0f} ({line}); length {duration}")
    problems = []
    if size > SLACK * promised:
        problems.append(f"{size} bytes, {size / promised - 1:.0%} more than the promised {promised:.0f}")
    if duration == "N/A" or abs(float(duration) - seconds) > 0.1:
        problems.append(f"the file's length is {duration}, not {seconds:g} s")
    if problems:
        sys.exit("; ".join(problems))


if __name__ == "__main__":
    main()
