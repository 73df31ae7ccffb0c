#!/usr/bin/env python3
"""CPU of an export by stage, from `perf script -F comm,pid,ip,sym,dso` of the program and its web process.

    export_stages.py PERF_SCRIPT_OUTPUT PROGRAM_PID FRAMES SAMPLE_HZ [STEPS]   (PROGRAM_PID 0: one process)

Each sample is one 1/SAMPLE_HZ s of one thread's CPU, put in the stage whose library or thread it fell
in: the encoder (libx264), the decoders (GStreamer, libavcodec and orc, in either process), the colour
conversion (libswscale), the program's compose thread (when the program draws the frames), the copies
and kernel time of each process (libx264's thread hand-offs among them), and in the web process its
sound encoder and decoder threads, its script compiler, its engine (drawing, read back, sending and
messages, which its stripped library cannot tell apart) and page script. Printed per output frame.
bench/export_handover measures the read back, the conversion and the sending of one frame each on its
own; given its output (STEPS, for an export the page draws), the export is also told in the six stages
decode, compose, read back, hand over, convert and encode, compose being what the web process spent
beyond the other five.
"""
import collections
import re
import sys

path, program_pid, frames, hz = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
steps_path = sys.argv[5] if len(sys.argv) > 5 else None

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
    if web and comm.startswith("ioEncoder"):
        return "web process: sound encoder thread"
    if web and comm.startswith("ioDecoder"):
        return "web process: sound decoder thread"
    if DECODE.search(name):
        return "decode (GStreamer, libavcodec, orc)"
    if not web and comm.startswith("vx-compose"):
        return "compose (the program's compose thread)"
    if web and comm.startswith("JITWorker"):
        return "web process: script compiler (JIT)"
    if web and name.startswith("libwebkit2gtk"):
        # The engine has no symbols here: its drawing, pixel read back, sending and messages are one figure.
        return "web engine (drawing, read back, messages)"
    # JIT code shows as the process's perf map.
    if web and (re.match(r"perf-\d+\.map$", name) or "javascriptcore" in name):
        return "page script (JavaScriptCore)"
    if web and COPIES.search(name):
        return "web process copies (libc)"
    if web and "kernel" in dso:
        return "web process kernel"
    if not web and ("kernel" in dso or COPIES.search(name)):
        return "kernel, copies (libc)" if program_pid == 0 else "program: kernel, copies (libc)"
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
    print(f"  {name:44s} {n / hz / frames * 1000:7.2f} ms  {100 * n / total:5.1f} %")


def step_figures(lines):
    """The web, program and both figures of each step line of export_handover, by the step's name."""
    steps = {}
    for line in lines:
        match = re.match(r"^\s*(.*?)\s+web\s+([\d.]+) ms\s+program\s+([\d.]+) ms\s+both\s+([\d.]+) ms", line)
        if match:
            steps[match[1]] = tuple(float(match[i]) for i in (2, 3, 4))
    return steps


if steps_path:
    steps = step_figures(open(steps_path, errors="replace"))
    drawn = steps.get("compose stand-in: one full-frame drawImage")
    read = steps.get("+ read back: VideoFrame(canvas).copyTo")
    convert = steps.get("convert in the page: toI420")
    send = steps.get("hand over 3 MB planes")
    if drawn and read and convert and send:
        per = lambda n: n / hz / frames * 1000  # noqa: E731
        total = per(total)
        web = per(sum(n for name, n in counts.items() if "web" in name or "page script" in name))
        decode = per(counts["decode (GStreamer, libavcodec, orc)"])
        encode = per(counts["encode (libx264)"]) + per(counts["convert to YUV (libswscale)"])
        read_back = read[0] - drawn[0]
        compose = web - read_back - convert[0] - send[0]
        print("export stages: the six, CPU per frame (read back, convert, hand over from the steps alone):")
        for name, value in [
            ("decode (the web process's decoder)", decode),
            ("compose (the rest of the web process)", compose),
            ("read back (VideoFrame.copyTo)", read_back),
            ("convert to 4:2:0 (page script)", convert[0]),
            ("hand over (sending 3 MB, both processes)", send[2]),
            ("encode (libx264, with any libswscale)", encode),
            ("the program's rest (threads, copies, kernel)", total - web - decode - encode - send[1]),
        ]:
            print(f"  {name:46s} {value:7.2f} ms")
