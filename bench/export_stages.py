#!/usr/bin/env python3
"""CPU of an export by stage, from `perf script -F comm,pid,ip,sym,dso` of the program and its web process.

    export_stages.py PERF_SCRIPT_OUTPUT PROGRAM_PID FRAMES SAMPLE_HZ

Each sample is one 1/SAMPLE_HZ s of one thread's CPU. It is put in the stage whose code it fell in: the
decoder (the web process's libavcodec and GStreamer), the compositor (2D drawing: Skia, cairo, pixman),
the read back (the web process copying pixels out of the canvas), the hand over (the program reading the
frame off its page and the kernel moving it), the colour conversion (libswscale) and the encoder
(libx264); page script (JavaScriptCore) and the rest are shown too. Printed per output frame.
"""
import collections
import re
import sys

path, program_pid, frames, hz = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])

DECODE = re.compile(r"libavcodec|libavutil|libgst(libav|video|codecparsers|isomp4|base|reamer|app)|liborc|libdav1d|libvpx")
DRAW = re.compile(r"libcairo|libpixman|libskia")
DRAW_SYM = re.compile(r"^(Sk|S32|SkRaster|skcms|sk_|SkOpts|portable::|hsw::|skx::|sse|blit_|S32A)|Skia|Raster")
COPY_SYM = re.compile(r"memcpy|memmove|__memcpy|copy_user|rep_movs|copyTo|copy_to", re.I)


def stage(pid, dso, sym):
    web = pid != program_pid
    if "libx264" in dso:
        return "encode (libx264)"
    if "libswscale" in dso:
        return "convert (libswscale)"
    if web and DECODE.search(dso):
        return "decode (web process)"
    if web and (DRAW.search(dso) or DRAW_SYM.search(sym)):
        return "compose (2D drawing)"
    if web and COPY_SYM.search(sym):
        return "read back (web process copies)"
    if not web and (COPY_SYM.search(sym) or "kernel" in dso):
        return "hand over (program: copies, kernel)"
    if web and "javascriptcore" in dso.lower():
        return "page script (JavaScriptCore)"
    if web and "kernel" in dso:
        return "web process kernel (copies, waits)"
    return "other, web process" if web else "other, program"


counts = collections.Counter()
for line in open(path, errors="replace"):
    # "comm pid ip sym (dso)": a thread's name may hold spaces, so the line is read from its ends.
    match = re.match(r"^\s*(.*?)\s+(\d+)\s+([0-9a-f]+)\s+(.*?)\s*\(([^()]*)\)\s*$", line)
    if not match:
        continue
    pid, sym, dso = int(match[2]), match[4], match[5]
    counts[stage(pid, dso, sym)] += 1

total = sum(counts.values())
if total == 0 or frames <= 0:
    sys.exit("export stages: no samples")
print(f"export stages: CPU per frame over {frames} frames ({total / hz:.1f} s of samples):")
for name, n in counts.most_common():
    print(f"  {name:40s} {n / hz / frames * 1000:7.2f} ms  {100 * n / total:5.1f} %")
