#!/usr/bin/env python3
"""Draws the program's icon and writes every size the program and its packages use.

The icon is a rounded square with an indigo gradient, a white ring (the lens) and a red dot (the
record light), drawn with signed distances so edges are smooth at every size. Run it from anywhere;
it rewrites the files in this folder and the pages' /icon.png. Needs only the standard library.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PUBLIC = os.path.join(HERE, "..", "ui", "public")

TOP = (0x5B, 0x4B, 0xFF)
BOTTOM = (0x2A, 0x1E, 0x9E)
RING = (0xFF, 0xFF, 0xFF)
DOT = (0xFF, 0x4D, 0x5E)


def coverage(distance):
    """Fraction of a pixel inside a shape whose edge is `distance` pixels away (negative = inside)."""
    return max(0.0, min(1.0, 0.5 - distance))


def rounded_square_distance(x, y, size, radius):
    half = size / 2
    qx = abs(x - half) - (half - radius)
    qy = abs(y - half) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def over(dst, src, alpha):
    """Composites colour `src` with `alpha` over the premultiplied-free RGBA `dst`."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * a * (1 - alpha)) / out_a
    return (mix(src[0], r), mix(src[1], g), mix(src[2], b), out_a)


def draw(size):
    """The icon at `size` × `size` as RGBA bytes, row by row from the top."""
    pixels = bytearray()
    centre = size / 2
    ring_radius, ring_width = size * 0.27, size * 0.065
    dot_radius = size * 0.13
    for row in range(size):
        y = row + 0.5
        t = row / max(size - 1, 1)
        background = tuple(TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3))
        for col in range(size):
            x = col + 0.5
            pixel = (0.0, 0.0, 0.0, 0.0)
            pixel = over(pixel, background, coverage(rounded_square_distance(x, y, size, size * 0.22)))
            from_centre = math.hypot(x - centre, y - centre)
            pixel = over(pixel, RING, coverage(abs(from_centre - ring_radius) - ring_width / 2))
            pixel = over(pixel, DOT, coverage(from_centre - dot_radius))
            r, g, b, a = pixel
            pixels += bytes((round(r), round(g), round(b), round(a * 255)))
    return bytes(pixels)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """An ICO file holding PNG images: [(size, png bytes)]."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + entries + data


def icns(images):
    """An ICNS file holding PNG images: [(type code, png bytes)]."""
    body = b"".join(code + struct.pack(">I", len(image) + 8) + image for code, image in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def main():
    rgba = {size: draw(size) for size in (16, 32, 48, 128, 256, 512)}
    pngs = {size: png(size, pixels) for size, pixels in rgba.items()}
    write(os.path.join(HERE, "32x32.png"), pngs[32])
    write(os.path.join(HERE, "128x128.png"), pngs[128])
    write(os.path.join(HERE, "128x128@2x.png"), pngs[256])
    write(os.path.join(HERE, "icon.png"), pngs[512])
    write(os.path.join(HERE, "32x32.rgba"), rgba[32])
    write(os.path.join(HERE, "icon.ico"), ico([(s, pngs[s]) for s in (16, 32, 48, 256)]))
    write(os.path.join(HERE, "icon.icns"), icns([(b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[512])]))
    os.makedirs(PUBLIC, exist_ok=True)
    write(os.path.join(PUBLIC, "icon.png"), pngs[512])


if __name__ == "__main__":
    main()
