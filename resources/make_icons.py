#!/usr/bin/env python3
"""Draws the stub's icons and writes them as multi-size .ico files.

    make_icons.py OUTDIR

writes OUTDIR/mainicon.ico, packicon.ico and pswicon.ico. Each holds 16, 24, 32
and 48 pixel images, 32-bit with alpha plus the 1-bit mask older shells use.
The pictures are described in unit coordinates (0..1, y down) and rasterised
with 4x4 supersampling, so every size comes from the same drawing and the
output is byte-for-byte reproducible.
"""
import math
import os
import struct
import sys

SIZES = (16, 24, 32, 48)
SUPERSAMPLE = 4


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def ring(cx, cy, r_outer, r_inner, upper_only=False):
    def inside(x, y):
        if upper_only and y > cy:
            return False
        d = math.hypot(x - cx, y - cy)
        return r_inner <= d <= r_outer
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


# Each picture is a list of (RGBA colour, shape), painted in order.
OUTLINE = (60, 36, 18, 255)
PICTURES = {
    # A leather satchel: handle, body, flap and buckle.
    "mainicon": [
        ((90, 52, 24, 255), ring(0.50, 0.30, 0.22, 0.14, upper_only=True)),
        (OUTLINE, rounded_rect(0.06, 0.28, 0.94, 0.94, 0.10)),
        ((176, 104, 48, 255), rounded_rect(0.10, 0.32, 0.90, 0.90, 0.07)),
        (OUTLINE, polygon([(0.06, 0.30), (0.94, 0.30), (0.94, 0.56), (0.50, 0.66), (0.06, 0.56)])),
        ((140, 80, 34, 255), polygon([(0.10, 0.33), (0.90, 0.33), (0.90, 0.53), (0.50, 0.62), (0.10, 0.53)])),
        ((240, 200, 70, 255), rounded_rect(0.40, 0.56, 0.60, 0.74, 0.03)),
        ((140, 80, 34, 255), rect(0.46, 0.61, 0.54, 0.69)),
    ],
    # A closed carton with a band of tape.
    "packicon": [
        ((110, 78, 30, 255), polygon([(0.08, 0.28), (0.50, 0.10), (0.92, 0.28), (0.92, 0.80), (0.50, 0.96), (0.08, 0.80)])),
        ((214, 170, 100, 255), polygon([(0.12, 0.31), (0.50, 0.47), (0.50, 0.91), (0.12, 0.77)])),
        ((190, 146, 80, 255), polygon([(0.50, 0.47), (0.88, 0.31), (0.88, 0.77), (0.50, 0.91)])),
        ((236, 200, 136, 255), polygon([(0.12, 0.29), (0.50, 0.14), (0.88, 0.29), (0.50, 0.44)])),
        ((90, 120, 200, 255), polygon([(0.27, 0.23), (0.35, 0.20), (0.73, 0.36), (0.73, 0.54), (0.65, 0.57), (0.65, 0.39)])),
    ],
    # A padlock: shackle over a gold body with a keyhole.
    "pswicon": [
        ((110, 110, 120, 255), ring(0.50, 0.40, 0.26, 0.16, upper_only=True)),
        ((110, 110, 120, 255), rect(0.24, 0.40, 0.34, 0.50)),
        ((110, 110, 120, 255), rect(0.66, 0.40, 0.76, 0.50)),
        ((120, 84, 10, 255), rounded_rect(0.12, 0.46, 0.88, 0.96, 0.08)),
        ((232, 184, 40, 255), rounded_rect(0.16, 0.50, 0.84, 0.92, 0.06)),
        ((60, 40, 10, 255), circle(0.50, 0.64, 0.08)),
        ((60, 40, 10, 255), polygon([(0.46, 0.66), (0.54, 0.66), (0.57, 0.84), (0.43, 0.84)])),
    ],
}


def render(picture, size):
    """Returns size*size straight-alpha RGBA pixels, top row first."""
    pixels = []
    n = SUPERSAMPLE
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    c = [0.0, 0.0, 0.0, 0.0]
                    for colour, shape in picture:
                        if shape(x, y):
                            a = colour[3] / 255.0
                            c = [colour[i] * a + c[i] * (1 - a) for i in range(3)] + [a + c[3] * (1 - a)]
                    for i in range(4):
                        acc[i] += c[i]
            samples = n * n
            alpha = acc[3] / samples
            if alpha <= 0:
                pixels.append((0, 0, 0, 0))
            else:
                pixels.append(tuple(int(round(acc[i] / samples / alpha)) for i in range(3))
                              + (int(round(alpha * 255)),))
    return pixels


def dib(pixels, size):
    """A 32-bit icon image: header, bottom-up BGRA rows, then the AND mask."""
    mask_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in range(size - 1, -1, -1):
        line = pixels[row * size:(row + 1) * size]
        for r, g, b, a in line:
            xor += bytes((b, g, r, a))
        bits = bytearray(mask_stride)
        for i, (_, _, _, a) in enumerate(line):
            if a == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def ico(picture):
    images = [dib(render(picture, s), s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icons.py OUTDIR")
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, picture in PICTURES.items():
        path = os.path.join(outdir, name + ".ico")
        with open(path + ".tmp", "wb") as f:
            f.write(ico(picture))
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
