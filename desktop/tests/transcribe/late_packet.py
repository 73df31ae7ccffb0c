"""Rewrites an MP4 file so that one packet of its first sound track is stamped far later than it should be.

usage: late_packet.py IN OUT PACKET DELTA

The track's sample-time table (`stts`) becomes three runs: the packets before PACKET as they were,
PACKET itself lasting DELTA units of the track's time scale, and the rest as they were, so every
packet after PACKET is late by DELTA minus its usual length. With DELTA equal to the usual length
the output is a file of the same size whose timing is unchanged, the fair comparison for the
changed one. The file must hold its sample tables in one `moov` after `mdat` (ffmpeg's default),
so that growing `moov` moves no media data.
"""

import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl"}


def boxes(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at : at + 8])
        if size < 8 or at + size > end:
            raise SystemExit(f"box {kind!r} at {at} has size {size}")
        yield at, size, kind
        at += size


def find_stts(data, start, end, parents):
    """The path of (offset, size) boxes from the top down to the first sound track's stts."""
    for at, size, kind in boxes(data, start, end):
        if kind == b"stts":
            return parents + [(at, size)]
        if kind == b"trak" and b"soun" not in data[at : at + size]:
            continue
        if kind in CONTAINERS:
            found = find_stts(data, at + 8, at + size, parents + [(at, size)])
            if found:
                return found
    return None


def main():
    source, target, packet, delta = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    data = bytearray(open(source, "rb").read())
    path = find_stts(data, 0, len(data), [])
    if not path:
        raise SystemExit("no sound track with a sample-time table")
    at, size = path[-1]
    count = struct.unpack(">I", data[at + 12 : at + 16])[0]
    runs = [struct.unpack(">II", data[at + 16 + 8 * i : at + 24 + 8 * i]) for i in range(count)]
    if len(runs) != 1 or not 0 < packet < runs[0][0] - 1:
        raise SystemExit(f"expected one run longer than {packet + 1} packets, found {runs}")
    total, usual = runs[0]
    if not 0 < delta < 2**32:
        raise SystemExit(f"a delta of {delta} does not fit the table")
    runs = [(packet, usual), (1, delta), (total - packet - 1, usual)]
    table = data[at + 8 : at + 12] + struct.pack(">I", len(runs))
    table += b"".join(struct.pack(">II", n, d) for n, d in runs)
    grown = 8 + len(table) - size
    data[at : at + size] = struct.pack(">I4s", 8 + len(table), b"stts") + table
    for parent, parent_size in path[:-1]:
        struct.pack_into(">I", data, parent, parent_size + grown)
    moov = path[0][0]
    mdat = next((a for a, _, k in boxes(data, 0, len(data)) if k == b"mdat"), None)
    if mdat is None or mdat > moov:
        raise SystemExit("moov must come after mdat")
    open(target, "wb").write(data)


if __name__ == "__main__":
    main()
