#!/usr/bin/env python3
"""CPU of an export by stage, from `perf script -F comm,pid,ip,sym,dso` of the program and its web process.

    export_stages.py PERF_SCRIPT_OUTPUT PROGRAM_PID FRAMES SAMPLE_HZ   (PROGRAM_PID 0: a single process)

Each sample is one 1/SAMPLE_HZ s of one thread's CPU, put in the stage whose library it fell in: the
decoder (the web process's GStreamer, libavcodec and orc), the web engine (its canvas drawing, the read
back and the sending, which its stripped library cannot tell apart), page script, the copies and kernel
time of each process (the hand over on the program's side), the colour conversion (libswscale) and the
encoder (libx264). Printed per output frame.
"""
import collections
import re
import sys

path, program_pid, frames, hz = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])

DECODE = re.compile(r"libavcodec|libavutil|libgst|liborc|orcexec|libdav1d|libvpx")
COPIES = re.compile(r"^libc\.so|^libc-")


def stage(pid, comm, dso):
    # PROGRAM_PID 0: one process, the reference, whose samples are all its own.
    web = program_pid != 0 and pid != program_pid
    name = dso.rsplit("/", 1)[-1]
    if name.startswith("libx264"):
        return "encode (libx264)"
    if name.startswith("libswscale"):
        return "convert to YUV (libswscale)"
    if DECODE.search(name):
        return "decode (GStreamer, libavcodec, orc)"
    if web and name.startswith("libwebkit2gtk"):
        # The engine has no symbols here: its canvas drawing, pixel read back and sending are one figure.
        return "compose + read back + send (web engine)"
    # JIT code shows as the process's perf map.
    if web and (re.match(r"perf-\d+\.map$", name) or "javascriptcore" in name):
        return "page script (JavaScriptCore)"
    if web and COPIES.search(name):
        return "web process copies (libc)"
    if web and "kernel" in dso:
        return "web process kernel"
    if not web and ("kernel" in dso or COPIES.search(name)):
        return "kernel, copies (libc)" if program_pid == 0 else "hand over (program: kernel, copies)"
    return f"other, {'web process' if web else 'program'}"


counts = collections.Counter()
for line in open(path, errors="replace"):
    # "comm pid ip sym (dso)": a thread's name may hold spaces and a dso may end "(deleted)", so the
    # line is read from its ends and the dso is the parenthesis that opens a path or a "[…]" name.
    match = re.match(r"^\s*(.*?)\s+(\d+)\s+([0-9a-f]+)\s+(.*?)\s+\(((?:/|\[).*)\)\s*$", line)
    if not match:
        continue
    comm, pid, dso = match[1], int(match[2]), match[5]
    counts[stage(pid, comm, dso)] += 1

total = sum(counts.values())
if total == 0 or frames <= 0:
    sys.exit("export stages: no samples")
print(f"export stages: CPU per frame over {frames} frames ({total / hz:.1f} s of samples):")
for name, n in counts.most_common():
    print(f"  {name:40s} {n / hz / frames * 1000:7.2f} ms  {100 * n / total:5.1f} %")
