#!/usr/bin/env python3
"""Cuts a rectangle out of an X screen dump (XWD, as Xvfb keeps its screen with -fbdir) into a
PNG file, and prints how many colours it holds (a blank rectangle holds one).
    scripts/xwd-to-png.py SCREEN.xwd X Y WIDTH HEIGHT OUT.png
Only the TrueColor 24/32-bit layout Xvfb uses is read.
"""
import struct
import sys
import zlib


def main():
    src, x, y, w, h, out = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
    with open(src, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel != 32 or depth < 24:
        sys.exit(f"{src}: not a 24/32-bit ZPixmap XWD dump")
    # The rectangle is kept within the screen.
    x, y = max(0, x), max(0, y)
    w, h = min(w, width - x), min(h, height - y)
    if w <= 0 or h <= 0:
        sys.exit(f"the rectangle lies outside the {width}x{height} screen")
    pixels = header_size + 12 * ncolors
    order = "<" if byte_order == 0 else ">"
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = []
    colours = set()
    for row in range(y, y + h):
        start = pixels + row * bytes_per_line + 4 * x
        values = struct.unpack(f"{order}{w}I", data[start:start + 4 * w])
        line = bytearray(b"\0")  # filter type None
        for v in values:
            rgb = tuple((v & m) >> s for m, s in zip(masks, shifts))
            colours.add(rgb)
            line += bytes(rgb)
        rows.append(bytes(line))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
           + chunk(b"IEND", b""))
    with open(out, "wb") as f:
        f.write(png)
    print(len(colours))


main()
