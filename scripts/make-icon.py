#!/usr/bin/env python3
"""Makes the Windows icon of the program from its SVG picture: resources/zelvane.ico with the sizes
16, 24, 32, 48, 64, 128 and 256 pixels, so the shell, the taskbar and the installer find a sharp
picture at every display scale.

Each size is drawn by rsvg-convert (Debian package librsvg2-bin). Sizes below 256 are stored as
32-bit bitmaps with an AND mask, which every reader of the format knows; 256 is stored as PNG, as
Windows expects at that size. Apart from rsvg-convert only the standard library is used.

Usage: scripts/make-icon.py [SVG [OUTPUT]]
       (default: packaging/zelvane.svg -> resources/zelvane.ico beside this script)
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256]


def render(svg, size, folder):
    path = os.path.join(folder, "%d.png" % size)
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", path, svg], check=True)
    with open(path, "rb") as f:
        return f.read()


def png_rgba(data):
    """Decodes an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes) to rows of bytes."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise ValueError("expected 8-bit RGBA without interlacing")
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + guess) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def bitmap_entry(png):
    """A 32-bit BGRA device-independent bitmap, bottom row first, with its 1-bit AND mask."""
    width, height, rows = png_rgba(png)
    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    # The height in the header counts the colour rows and the mask rows together.
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    svg = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "packaging", "zelvane.svg")
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "resources", "zelvane.ico")
    images = []
    with tempfile.TemporaryDirectory() as folder:
        for size in SIZES:
            png = render(svg, size, folder)
            images.append((size, png if size >= 256 else bitmap_entry(png)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        side = size if size < 256 else 0  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    with open(out, "wb") as f:
        f.write(directory + body)
    print("%s: %s px, %d bytes" % (out, ", ".join(str(s) for s in SIZES), len(directory + body)))


if __name__ == "__main__":
    main()
