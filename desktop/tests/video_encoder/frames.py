"""Frames for the encoder's live test, the MP4 made of its answers, and the checks of both.

  frames.py frame <file> <width> <height> <index> <key 0|1> <order 0|1> [<cut bytes>]
  frames.py series <folder> <count> <width> <height>  frames 000.bin … in the folder, key frames at 0, 60, …
  frames.py answer <file> <index> <key>      checks the answer to frame <index>, prints its record in hex
  frames.py answers <folder> <count>         checks the answers 000.bin … to such a series
  frames.py mux <answers folder> <count> <width> <height> <fps> <out.mp4>
  frames.py decoded <yuv420p file> <count> <width> <height>   checks each decoded frame's number and colour

A frame is mid-grey with its index written as 8 black or white squares and a pure red square, in RGBA
(order 0) or BGRA (order 1) bytes; index / 30 s is its time and 1/30 s its duration.
"""
import os
import struct
import sys

BITS = 8
SQUARE = 32


def square_x(bit):
    return 16 + bit * (SQUARE + 4)


def frame(path, width, height, index, key, order, cut=0):
    red = bytes([255, 0, 0, 255]) if order == 0 else bytes([0, 0, 255, 255])
    grey = bytes([128, 128, 128, 255])
    rows = []
    for y in range(height):
        row = bytearray(grey * width)
        if 16 <= y < 16 + SQUARE:
            for bit in range(BITS):
                level = 255 if (index >> bit) & 1 else 0
                x0 = square_x(bit)
                row[x0 * 4:(x0 + SQUARE) * 4] = bytes([level, level, level, 255]) * SQUARE
        if 120 <= y < 184:
            row[16 * 4:80 * 4] = red * 64
        rows.append(bytes(row[:width * 4]))  # a narrow frame shows what fits
    body = struct.pack("<ddII", index / 30, 1 / 30, key, order) + b"".join(rows)
    with open(path, "wb") as out:
        out.write(body[:len(body) - cut] if cut else body)


def parse(answer):
    time, duration, data_size, record_size, key = struct.unpack_from("<ddIII", answer)
    record = answer[28:28 + record_size]
    data = answer[28 + record_size:]
    return time, duration, data_size, record_size, key, record, data


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def check_answer(path, time, duration, key):
    answer = open(path, "rb").read()
    t, d, data_size, record_size, k, record, data = parse(answer)
    if len(answer) != 28 + record_size + data_size:
        fail(f"{path}: {len(answer)} bytes for 28 + {record_size} + {data_size}")
    if t != time or d != duration:
        fail(f"{path}: times {t!r} {d!r}, pushed {time!r} {duration!r}")
    if k != key or data_size == 0:
        fail(f"{path}: key {k}, data {data_size}")
    if key and (record_size < 7 or record[0] != 1):
        fail(f"{path}: a key packet's record {record.hex()}")
    at = 0
    while at < len(data):
        size = struct.unpack_from(">I", data, at)[0]
        if size == 0 or at + 4 + size > len(data):
            fail(f"{path}: NAL lengths do not add up at {at}")
        at += 4 + size
    return record.hex()


def box(kind, *parts):
    payload = b"".join(parts)
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full(kind, version, flags, *parts):
    return box(kind, struct.pack(">I", (version << 24) | flags), *parts)


def mux(folder, count, width, height, fps, out):
    samples, keys, record = [], [], None
    for i in range(count):
        t, d, _, _, key, rec, data = parse(open(os.path.join(folder, f"{i:03}.bin"), "rb").read())
        if rec:
            if record is not None and rec != record:
                fail(f"packet {i} changes the decoder configuration")
            record = rec
        if key:
            keys.append(i)
        samples.append(data)
    if record is None:
        fail("no packet carried a decoder configuration")
    scale, delta = fps * 1000, 1000
    duration = delta * count
    matrix = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    ftyp = box(b"ftyp", b"isom", struct.pack(">I", 512), b"isomiso2avc1mp41")
    mdat = box(b"mdat", *samples)
    avc1 = box(b"avc1", b"\0" * 6, struct.pack(">H", 1), b"\0" * 16, struct.pack(">HH", width, height),
               struct.pack(">II", 0x480000, 0x480000), struct.pack(">I", 0), struct.pack(">H", 1), b"\0" * 32,
               struct.pack(">Hh", 0x18, -1), box(b"avcC", record))
    stbl = box(b"stbl",
               full(b"stsd", 0, 0, struct.pack(">I", 1), avc1),
               full(b"stts", 0, 0, struct.pack(">III", 1, count, delta)),
               full(b"stss", 0, 0, struct.pack(">I", len(keys)), *[struct.pack(">I", k + 1) for k in keys]),
               full(b"stsc", 0, 0, struct.pack(">IIII", 1, 1, count, 1)),
               full(b"stsz", 0, 0, struct.pack(">II", 0, count), *[struct.pack(">I", len(s)) for s in samples]),
               full(b"stco", 0, 0, struct.pack(">II", 1, len(ftyp) + 8)))
    minf = box(b"minf", full(b"vmhd", 0, 1, b"\0" * 8),
               box(b"dinf", full(b"dref", 0, 0, struct.pack(">I", 1), full(b"url ", 0, 1))), stbl)
    mdia = box(b"mdia", full(b"mdhd", 0, 0, struct.pack(">IIII", 0, 0, scale, duration), struct.pack(">HH", 0x55C4, 0)),
               full(b"hdlr", 0, 0, struct.pack(">I", 0), b"vide", b"\0" * 12, b"video\0"), minf)
    trak = box(b"trak", full(b"tkhd", 0, 3, struct.pack(">IIIII", 0, 0, 1, 0, duration), b"\0" * 8,
                              struct.pack(">HHHH", 0, 0, 0, 0), matrix, struct.pack(">II", width << 16, height << 16)),
               mdia)
    mvhd = full(b"mvhd", 0, 0, struct.pack(">IIII", 0, 0, scale, duration), struct.pack(">IH", 0x10000, 0x100),
                b"\0" * 10, matrix, b"\0" * 24, struct.pack(">I", 2))
    with open(out, "wb") as f:
        f.write(ftyp + mdat + box(b"moov", mvhd, trak))
    print(" ".join(map(str, keys)))


def decoded(path, count, width, height):
    data = open(path, "rb").read()
    size = width * height
    frame_size = size * 3 // 2  # the luma plane, then both chroma planes at half size
    if len(data) != count * frame_size:
        fail(f"{len(data) / frame_size} frames decoded of {count}")
    for i in range(count):
        plane = data[i * frame_size:i * frame_size + size]
        at = lambda x, y: plane[y * width + x]
        number = 0
        for bit in range(BITS):
            luma = at(square_x(bit) + SQUARE // 2, 16 + SQUARE // 2)
            if luma > 180:
                number |= 1 << bit
            elif luma > 60:
                fail(f"frame {i}: square {bit} reads {luma}")
        if number != i:
            fail(f"frame {i} shows {number}")
        # BT.709 limited range: red is 16 + 219 × 0.2126 ≈ 63 (BT.601 would give 82; a blue square 32).
        red = at(48, 152)
        if abs(red - 63) > 3:
            fail(f"frame {i}: the red square's luma is {red}")
        grey = at(200, 200)
        if abs(grey - 126) > 3:
            fail(f"frame {i}: the grey's luma is {grey}")
    print(f"{count} frames decoded in order")


if __name__ == "__main__":
    what, args = sys.argv[1], sys.argv[2:]
    if what == "series":
        for i in range(int(args[1])):
            frame(os.path.join(args[0], f"{i:03}.bin"), int(args[2]), int(args[3]), i, int(i % 60 == 0), i % 2)
    elif what == "answers":
        for i in range(int(args[1])):
            check_answer(os.path.join(args[0], f"{i:03}.bin"), i / 30, 1 / 30, int(i % 60 == 0))
    elif what == "frame":
        frame(args[0], *map(int, args[1:6]), *(map(int, args[6:7])))
    elif what == "answer":
        print(check_answer(args[0], int(args[1]) / 30, 1 / 30, int(args[2])))
    elif what == "mux":
        mux(args[0], *map(int, args[1:5]), args[5])
    elif what == "decoded":
        decoded(args[0], *map(int, args[1:4]))
