#!/usr/bin/env python3
"""Feeds the sound server's pipe-source microphone in real time: silence until the file <cue> appears,
then a sine, and a line in <report> saying when the sine's first sample went into the pipe.

    mic_feed.py <fifo> <cue> <report> [gain] [hz]

The feed is paced by the monotonic clock in blocks of 5 ms, each written when its time comes, so the
pipe holds next to nothing and the server reads each sample about when a microphone would have
heard it. What the pipe still held when the sine began is measured (FIONREAD) and reported, so a
reader can place the sine where the server read it:

    {"wallMs": <wall clock when the first sine block was written>, "lateMs": <how far after its
     time it was written>, "queuedMs": <sound still in the pipe ahead of it>}

A writer held up (a loaded machine) catches up at once: the server gets the same number of samples
per second as a microphone gives, only some of them late, which "lateMs" shows for the sine.
"""

import array
import fcntl
import json
import math
import os
import sys
import termios
import time

RATE = 48000
CHANNELS = 2
BLOCK = 240  # frames: 5 ms
FRAME_BYTES = 4 * CHANNELS


def main() -> None:
    fifo, cue, report = sys.argv[1:4]
    gain = float(sys.argv[4]) if len(sys.argv) > 4 else 0.5
    hz = float(sys.argv[5]) if len(sys.argv) > 5 else 440.0
    fd = os.open(fifo, os.O_WRONLY)
    silence = bytes(BLOCK * FRAME_BYTES)
    began = time.monotonic()
    block = 0
    sine_from = None  # the frame the sine starts at
    while True:
        due = began + block * BLOCK / RATE
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        if sine_from is None and os.path.exists(cue):
            sine_from = block * BLOCK
            queued = array.array("i", [0])
            fcntl.ioctl(fd, termios.FIONREAD, queued, True)
            written_at = time.time()
            late = time.monotonic() - due
        if sine_from is None:
            data = silence
        else:
            start = block * BLOCK - sine_from
            samples = array.array("f")
            for i in range(start, start + BLOCK):
                value = gain * math.sin(2 * math.pi * hz * i / RATE)
                samples.extend([value] * CHANNELS)
            data = samples.tobytes()
        try:
            os.write(fd, data)
        except (BrokenPipeError, OSError):
            return  # the source was unloaded
        if sine_from == block * BLOCK:
            line = {
                "wallMs": round(written_at * 1000, 1),
                "lateMs": round(max(0.0, late) * 1000, 1),
                "queuedMs": round(queued[0] / FRAME_BYTES / RATE * 1000, 1),
            }
            with open(report + ".part", "w") as out:
                out.write(json.dumps(line) + "\n")
            os.replace(report + ".part", report)
        block += 1


if __name__ == "__main__":
    main()
