"""Drives a take through `vx-cmd --session` with two pauses (1 s and 2 s) and prints, for each
resume, the milliseconds from the resume's request to the first picture after it, read from the
time code a vx-timecode-window paints.

usage: resume_gap.py <vx-cmd> <id> <target json> <media folder> <window origin ms> <crop filter>
The origin is the window's opening on CLOCK_MONOTONIC; the crop filter picks the 16 time-code cells
out of the take's pictures ("" when the take holds just them)."""
import os
import subprocess
import sys
import threading
import time

vx, take_id, target, media, origin, crop = sys.argv[1:7]
origin = int(origin)

session = subprocess.Popen([vx, "--session"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
lines = []
reader = threading.Thread(target=lambda: lines.extend(session.stdout), daemon=True)
reader.start()


def send(command):
    session.stdin.write(command + "\n")
    session.stdin.flush()


def answered(command, count=1, limit=30):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if sum(1 for line in list(lines) if f" {command} " in line) >= count:
            return
        time.sleep(0.01)
    sys.exit(f"no answer to {command}: {''.join(lines)}")


send('recording_start {"request":{"id":"%s","target":%s,"fps":30,"telemetry":false}}' % (take_id, target))
answered("recording_start")
resumes = []
for n, pause in enumerate((1, 2), start=1):
    time.sleep(0.5)
    send("recording_pause")
    answered("recording_pause", n)
    time.sleep(pause)
    resumes.append(time.monotonic() * 1000 - origin)
    send("recording_resume")
    answered("recording_resume", n)
time.sleep(0.5)
send("recording_stop")
answered("recording_stop")
session.stdin.close()
session.wait(30)

filters = ",".join(part for part in (crop, "scale=16:1:flags=area,format=gray") if part)
cells = subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(media, take_id + ".mp4"), "-vf", filters,
                        "-fps_mode", "passthrough", "-f", "rawvideo", "-"], capture_output=True, check=True).stdout
codes = [sum(1 << (15 - i) for i in range(16) if cells[n + i] > 128) for n in range(0, len(cells) - 15, 16)]
# The code counts milliseconds modulo 65536: a picture lies after the resume when it is less than
# half that round ahead of it.
for at in resumes:
    ahead = [(code - at) % 65536 for code in codes]
    after = [gap for gap in ahead if gap < 32768]
    print(round(after[0]) if after else "none")
