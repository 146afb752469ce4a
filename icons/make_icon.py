#!/usr/bin/env python3
"""Draws the program's icon (a rounded teal square with a white "M" over a receipt line) as
32x32.png and 128x128.png. Only the standard library: each pixel is the coverage of 8x8
samples, so edges are smooth."""
import struct
import zlib
from pathlib import Path

TEAL = (15, 118, 110)
WHITE = (255, 255, 255)


def inside_rounded(x, y, r):
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_polygon(x, y, points):
    hit = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


# The letter M, in the unit square.
LETTER = [(0.22, 0.70), (0.22, 0.24), (0.33, 0.24), (0.50, 0.47), (0.67, 0.24), (0.78, 0.24),
          (0.78, 0.70), (0.67, 0.70), (0.67, 0.42), (0.50, 0.64), (0.33, 0.42), (0.33, 0.70)]
# The receipt line beneath it.
LINE = [(0.22, 0.76), (0.78, 0.76), (0.78, 0.82), (0.22, 0.82)]


def pixel(px, py, size, samples=8):
    bg = fg = 0
    for sy in range(samples):
        for sx in range(samples):
            x = (px + (sx + 0.5) / samples) / size
            y = (py + (sy + 0.5) / samples) / size
            if not inside_rounded(x, y, 0.2):
                continue
            if inside_polygon(x, y, LETTER) or inside_polygon(x, y, LINE):
                fg += 1
            else:
                bg += 1
    total = samples * samples
    alpha = (bg + fg) / total
    if bg + fg == 0:
        return (0, 0, 0, 0)
    mix = [round((TEAL[c] * bg + WHITE[c] * fg) / (bg + fg)) for c in range(3)]
    return (*mix, round(alpha * 255))


def png(size):
    rows = b""
    for y in range(size):
        rows += b"\0" + b"".join(bytes(pixel(x, y, size)) for x in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


here = Path(__file__).parent
for size in (32, 128):
    (here / f"{size}x{size}.png").write_bytes(png(size))
