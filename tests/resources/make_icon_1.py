#!/usr/bin/env python3
"""Draws ICON_1, the program's 32 x 32 icon in the 16 standard colours, and
writes it as shell/icon_1.ico. Run by hand when the picture changes; the
build uses the committed file.

The picture: a framed landscape (sky, sun, two hills) whose left half is in
colour and whose right half is the same scene processed into gray tones,
split by a diagonal edge: a picture before and after its processing.
"""
import struct
import sys

# The 16 colours of the standard palette, by index (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DKRED, DKGREEN, DKYELLOW, DKBLUE, DKMAGENTA, DKCYAN, LTGRAY = range(8)
DKGRAY, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8, 16)
CLEAR = None  # the screen shows through

# Each colour of the scene and its gray counterpart on the processed side.
GRAY_OF = {CYAN: WHITE, YELLOW: WHITE, GREEN: LTGRAY, DKGREEN: DKGRAY,
           BLUE: BLACK, WHITE: WHITE}


def scene(x, y):
    """The landscape inside the frame, x and y from 0 to 23."""
    # Sun, upper left.
    if (x - 6) ** 2 + (y - 6) ** 2 <= 10:
        return YELLOW
    # Far hill (dark green) and near hill (green), with a lake at the foot.
    if y >= 17 + abs(x - 7) * 0.5 and y < 19:
        return GREEN
    if y >= 8 + abs(x - 13) * 0.6 and y < 19:
        return DKGREEN
    if y >= 13 + abs(x - 5) * 0.45 and y < 19:
        return GREEN
    if y >= 19:
        return BLUE if (x + 2 * y) % 6 else WHITE
    return CYAN


def pixel(x, y):
    # A shadow under and right of the frame, clear elsewhere outside it.
    if 2 <= x <= 29 and 3 <= y <= 28:
        inner_x, inner_y = x - 4, y - 5
        if x in (2, 29) or y in (3, 28):
            return BLACK
        if 0 <= inner_x < 24 and 0 <= inner_y < 22:
            colour = scene(inner_x, inner_y)
            # The processed half lies right of the diagonal edge.
            if inner_x + inner_y > 23:
                colour = GRAY_OF[colour]
            if inner_x + inner_y == 23:
                return BLACK
            return colour
        return LTGRAY if (x < 28 and y < 27) else DKGRAY
    if (x == 30 and 4 <= y <= 29) or (y == 29 and 3 <= x <= 30):
        return DKGRAY
    return CLEAR


def ico(pixels):
    width = height = 32
    xor_rows, and_rows = [], []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(0, width, 2):
            a = pixels[y][x] or 0
            b = pixels[y][x + 1] or 0
            row.append(a << 4 | b)
        xor_rows.append(bytes(row))
        mask = bytearray(4)
        for x in range(width):
            if pixels[y][x] is CLEAR:
                mask[x // 8] |= 0x80 >> (x % 8)
        and_rows.append(bytes(mask))
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0,
                         len(b"".join(xor_rows)) + len(b"".join(and_rows)), 0, 0, 16, 0)
    image = header + table + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width, height, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    pixels = [[pixel(x, y) for x in range(32)] for y in range(32)]
    out = sys.argv[1] if len(sys.argv) > 1 else "shell/icon_1.ico"
    with open(out, "wb") as f:
        f.write(ico(pixels))
    for row in pixels:
        print("".join("." if p is CLEAR else "%X" % p for p in row))


if __name__ == "__main__":
    main()
