#!/usr/bin/env python3
"""Draws the built-in banner: an animated GIF89a of 480 x 80 that loops forever.

A light card with the name in a blocky pixel font, a line under it, a shine that runs across the
letters and a small turtle walking along the right side. Uses only the standard library (its own
GIF encoder), so the output is the same on every machine.

Usage: scripts/make-banner.py [OUTPUT]   (default: resources/banner.gif beside this script)
"""
import os
import sys

WIDTH, HEIGHT = 480, 80
FRAMES = 40
DELAY_CS = 8  # per frame, in hundredths of a second

PALETTE = [
    (0xF6, 0xF9, 0xFC),  # 0 background
    (0xDD, 0xE6, 0xF0),  # 1 border
    (0x2B, 0x4C, 0x7E),  # 2 letters
    (0x5B, 0x7F, 0xB5),  # 3 letters, shine edge
    (0xA9, 0xC3, 0xE6),  # 4 letters, shine centre
    (0x6B, 0x7A, 0x8C),  # 5 subtitle
    (0x3F, 0xA3, 0x4D),  # 6 shell
    (0x2E, 0x7D, 0x3A),  # 7 shell pattern
    (0x9C, 0xCF, 0x7A),  # 8 skin
    (0x1F, 0x2D, 0x3D),  # 9 eye
    (0xC9, 0xD8, 0xC2),  # 10 ground
    (0xFF, 0xFF, 0xFF),  # 11 white
]
while len(PALETTE) < 16:
    PALETTE.append((0, 0, 0))

# 5 x 7 glyphs, '#' is ink.
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    " ": ["....."] * 7,
}

# The turtle, facing right, in two steps. Letters are palette entries.
TURTLE_ROWS = [
    "....7777777.......",
    "..77666766677..88.",
    ".7667667667667.889",
    ".76666666666667888",
    "777777777777777...",
]
TURTLE_LEGS = [
    ["..88.........88...", ".88.........88...."],
    ["....88.....88.....", "....88.....88....."],
]
TURTLE_CODES = {"6": 6, "7": 7, "8": 8, "9": 9}
TURTLE_SCALE = 2
TURTLE_W = len(TURTLE_ROWS[0]) * TURTLE_SCALE

TITLE_X, TITLE_Y, TITLE_SCALE = 26, 10, 6
SUB_X, SUB_Y, SUB_SCALE = 28, 62, 2
WALK_LEFT, WALK_RIGHT = 296, 464  # the turtle is drawn only inside this strip
GROUND_Y = 66


def new_canvas():
    return [bytearray(WIDTH) for _ in range(HEIGHT)]


def put(canvas, x, y, colour):
    if 0 <= x < WIDTH and 0 <= y < HEIGHT:
        canvas[y][x] = colour


def draw_text(canvas, text, left, top, scale, colour_at):
    x = left
    for ch in text:
        for gy, row in enumerate(GLYPHS[ch]):
            for gx, cell in enumerate(row):
                if cell != "#":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        px, py = x + gx * scale + dx, top + gy * scale + dy
                        put(canvas, px, py, colour_at(px, py))
        x += 6 * scale


def background():
    canvas = new_canvas()
    for x in range(WIDTH):
        put(canvas, x, 0, 1)
        put(canvas, x, HEIGHT - 1, 1)
    for y in range(HEIGHT):
        put(canvas, 0, y, 1)
        put(canvas, WIDTH - 1, y, 1)
    draw_text(canvas, "REMOTE DESKTOP", SUB_X, SUB_Y, SUB_SCALE, lambda x, y: 5)
    for x in range(WALK_LEFT, WALK_RIGHT):
        put(canvas, x, GROUND_Y, 10)
    return canvas


def draw_frame(index):
    canvas = background()

    # The shine: a slanted band that crosses the name once per loop.
    title_width = 7 * 6 * TITLE_SCALE
    span = title_width + 120
    centre = TITLE_X - 60 + span * index // FRAMES

    def title_colour(x, y):
        d = abs((x + (y - TITLE_Y) // 2) - centre)
        return 4 if d < 5 else 3 if d < 12 else 2

    draw_text(canvas, "ZELVANE", TITLE_X, TITLE_Y, TITLE_SCALE, title_colour)

    # The turtle walks across the strip and comes round again.
    travel = (WALK_RIGHT - WALK_LEFT) + TURTLE_W
    left = WALK_LEFT - TURTLE_W + travel * index // FRAMES
    rows = TURTLE_ROWS + TURTLE_LEGS[(index // 2) % 2]
    top = GROUND_Y - len(rows) * TURTLE_SCALE
    for ry, row in enumerate(rows):
        for rx, cell in enumerate(row):
            if cell not in TURTLE_CODES:
                continue
            for dy in range(TURTLE_SCALE):
                for dx in range(TURTLE_SCALE):
                    x = left + rx * TURTLE_SCALE + dx
                    if WALK_LEFT <= x < WALK_RIGHT:
                        put(canvas, x, top + ry * TURTLE_SCALE + dy, TURTLE_CODES[cell])
    return canvas


def lzw(indices, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out = bytearray()
    acc = nbits = 0
    code_size = min_code_size + 1

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += code_size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def reset():
        return {}, end + 1, min_code_size + 1

    table, next_code, code_size = reset()
    emit(clear)
    prefix = indices[0]
    for k in indices[1:]:
        key = (prefix, k)
        if key in table:
            prefix = table[key]
            continue
        emit(prefix)
        table[key] = next_code
        next_code += 1
        if next_code == 4096:
            emit(clear)
            table, next_code, code_size = reset()
        elif next_code > (1 << code_size):
            code_size += 1
        prefix = k
    emit(prefix)
    emit(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def le16(v):
    return bytes((v & 0xFF, v >> 8))


def changed_box(prev, cur):
    """Smallest rectangle holding every pixel that differs, or None."""
    xs, ys = [], []
    for y in range(HEIGHT):
        if prev[y] != cur[y]:
            ys.append(y)
            row_p, row_c = prev[y], cur[y]
            first = next(x for x in range(WIDTH) if row_p[x] != row_c[x])
            last = next(x for x in range(WIDTH - 1, -1, -1) if row_p[x] != row_c[x])
            xs += [first, last]
    if not ys:
        return None
    return min(xs), ys[0], max(xs) + 1, ys[-1] + 1


def encode(frames):
    out = bytearray(b"GIF89a")
    out += le16(WIDTH) + le16(HEIGHT)
    out += bytes((0xF0 | 3, 0, 0))  # global table of 16 colours, 8 bits per primary
    for r, g, b in PALETTE:
        out += bytes((r, g, b))
    # Loop forever.
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + le16(0) + b"\x00"
    prev = None
    for canvas in frames:
        box = (0, 0, WIDTH, HEIGHT) if prev is None else changed_box(prev, canvas)
        if box is None:  # nothing moved: repeat one pixel so the frame keeps its delay
            box = (0, 0, 1, 1)
        x0, y0, x1, y1 = box
        # Graphic control: leave the frame in place, no transparency.
        out += b"\x21\xF9\x04" + bytes((1 << 2,)) + le16(DELAY_CS) + b"\x00\x00"
        out += b"\x2C" + le16(x0) + le16(y0) + le16(x1 - x0) + le16(y1 - y0) + b"\x00"
        pixels = [canvas[y][x] for y in range(y0, y1) for x in range(x0, x1)]
        out.append(4)
        out += sub_blocks(lzw(pixels, 4))
        prev = canvas
    out += b"\x3B"
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "banner.gif")
    data = encode([draw_frame(i) for i in range(FRAMES)])
    with open(target, "wb") as f:
        f.write(data)
    print(f"{os.path.normpath(target)}: {len(data)} bytes, {FRAMES} frames, {WIDTH}x{HEIGHT}")


if __name__ == "__main__":
    main()
