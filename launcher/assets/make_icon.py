#!/usr/bin/env python3
"""Writes the launcher's placeholder icon: a gold diamond on a dark teal rounded square.

    python3 launcher/assets/make_icon.py launcher/assets/launcher.ico

Three sizes (16, 32 and 48 pixels), each a 32-bit image with its alpha channel, in the
icon file format the resource compiler embeds as icon 1. The colours are the window's own
(its dark background, its gold and its teal border). Stands in until the painted icon comes.
"""
import math
import struct
import sys

BACKGROUND = (0x06, 0x14, 0x1B)  # red, green, blue
BORDER = (0x2A, 0x55, 0x60)
GOLD = (0xE8, 0xC0, 0x6A)
SIZES = (16, 32, 48)


def coverage(inside, x, y, samples=4):
    """The part of pixel (x, y) inside the shape, from samples x samples points."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def pixels(size):
    """Rows top-down of (blue, green, red, alpha), straight alpha."""
    radius = size * 0.22
    border = max(1.0, size / 16)

    def rounded(inset):
        lo, hi, r = inset, size - inset, max(radius - inset, 0.5)

        def inside(px, py):
            cx = min(max(px, lo + r), hi - r)
            cy = min(max(py, lo + r), hi - r)
            return lo <= px <= hi and lo <= py <= hi and math.hypot(px - cx, py - cy) <= r
        return inside

    outer, inner = rounded(0.0), rounded(border)
    centre, half = size / 2, size * 0.30

    def diamond(px, py):
        return abs(px - centre) + abs(py - centre) <= half

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            alpha = coverage(outer, x, y)
            frame = alpha - coverage(inner, x, y)
            gold = coverage(diamond, x, y)
            colour = [0.0, 0.0, 0.0]
            if alpha > 0:
                for k in range(3):
                    base = (BORDER[k] * frame + BACKGROUND[k] * (alpha - frame)) / alpha
                    colour[k] = base * (1 - gold) + GOLD[k] * gold
            r, g, b = (int(round(c)) for c in colour)
            row.append((b, g, r, int(round(alpha * 255))))
        rows.append(row)
    return rows


def image(size):
    """One icon image: a bitmap header of twice the height, the pixels bottom-up, the mask."""
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def main(out):
    images = [image(s) for s in SIZES]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, img in zip(SIZES, images):
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "launcher.ico")
