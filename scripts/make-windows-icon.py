#!/usr/bin/env python3
"""Makes packaging/windows/kx20tool.ico, the Windows programs' icon, from the menu icons of
packaging/icons: one PNG image per size (Windows reads PNG images in an .ico since Vista).
Run once after the icons change; the result is committed, so that a Windows build needs no
image tools.
    scripts/make-windows-icon.py [output.ico]
"""
import os
import struct
import sys

SIZES = (16, 24, 32, 48, 64, 128, 256)

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "packaging/windows/kx20tool.ico")
images = []
for size in SIZES:
    with open(os.path.join(here, f"packaging/icons/kx20tool-{size}.png"), "rb") as f:
        png = f.read()
    # Width and height from the PNG's own header, so that a wrong file cannot slip in.
    width, height = struct.unpack(">II", png[16:24])
    if png[:8] != b"\x89PNG\r\n\x1a\n" or (width, height) != (size, size):
        sys.exit(f"kx20tool-{size}.png is not a {size}x{size} PNG")
    images.append((size, png))

# ICONDIR, one ICONDIRENTRY per image (0 stands for 256), then the images.
data = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, png in images:
    data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
for _, png in images:
    data += png
with open(out, "wb") as f:
    f.write(data)
print(out)
