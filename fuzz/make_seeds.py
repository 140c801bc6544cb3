#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: small PCX and BMP files, valid
and broken (each named for what it holds or for its defect), plans for the
operations target, and resource scripts, help files and input scripts (the
project's own among them). Run from anywhere; rewrites corpus/ beside itself."""

import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(bytes(data))


# ------------------------------------------------------------------ PCX

def pcx_header(width, height, planes, bytes_per_line, xmin=0, ymin=0, manufacturer=10,
               version=5, encoding=1, bits=8, xmax=None, ymax=None):
    h = bytearray(128)
    h[0], h[1], h[2], h[3] = manufacturer, version, encoding, bits
    xmax = xmin + width - 1 if xmax is None else xmax
    ymax = ymin + height - 1 if ymax is None else ymax
    struct.pack_into("<hhhh", h, 4, xmin, ymin, xmax, ymax)
    h[65] = planes
    struct.pack_into("<h", h, 66, bytes_per_line)
    return h


def rle(line):
    """Run-length encodes one decoded line, runs of at most 63."""
    out = bytearray()
    i = 0
    while i < len(line):
        j = i
        while j < len(line) and j - i < 63 and line[j] == line[i]:
            j += 1
        count = j - i
        if count > 1 or line[i] >= 0xC0:
            out += bytes([0xC0 + count, line[i]])
        else:
            out.append(line[i])
        i = j
    return out


def pcx_palette(colour, marker=12):
    p = bytearray([marker])
    for i in range(256):
        p += bytes(colour(i))
    return p


def gray(i):
    return (i, i, i)


def colours(i):
    return (i, (255 - i) & 255, (i * 7) & 255)


def pcx_lines(width, height, planes, bpl, value):
    """Decoded lines from the top: plane after plane, bpl bytes each."""
    lines = []
    for y in range(height):
        line = bytearray()
        for p in range(planes):
            line += bytes(value(x, y, p) if x < width else 0 for x in range(bpl))
        lines.append(line)
    return lines


def pcx(width, height, planes, bpl, value, palette=gray, **header):
    data = bytearray()
    for line in pcx_lines(width, height, planes, bpl, value):
        data += rle(line)
    f = pcx_header(width, height, planes, bpl, **header) + data
    if planes == 1:
        f += pcx_palette(palette)
    return f


def make_pcx():
    ramp = lambda x, y, p: (x * 40 + y * 9 + p * 70) & 255
    flat = lambda x, y, p: 0x55 + p

    write("pcx_load", "gray-1plane-4x3.pcx", pcx(4, 3, 1, 4, ramp))
    write("pcx_load", "colour-1plane-5x2-padded-line.pcx", pcx(5, 2, 1, 6, ramp, colours))
    write("pcx_load", "rgb-3plane-3x2.pcx", pcx(3, 2, 3, 4, ramp))
    write("pcx_load", "rgb-3plane-1x1.pcx", pcx(1, 1, 3, 2, ramp))
    write("pcx_load", "rgb-3plane-flat-runs-7x3.pcx", pcx(7, 3, 3, 8, flat))
    write("pcx_load", "rgb-3plane-window-offset.pcx", pcx(4, 2, 3, 4, ramp, xmin=10, ymin=20))
    write("pcx_load", "gray-1plane-high-values-literal-runs.pcx",
          pcx(6, 2, 1, 6, lambda x, y, p: 0xC0 + x * 10 + y))

    # A run longer than the line: its remaining bytes are dropped.
    h = pcx_header(3, 2, 1, 4)
    write("pcx_load", "gray-run-past-line-end.pcx", h + bytes([0xC9, 7, 0xC4, 9]) + pcx_palette(gray))
    # 0xC0 counts as a run of one.
    h = pcx_header(2, 1, 1, 2)
    write("pcx_load", "gray-run-count-zero.pcx", h + bytes([0xC0, 0x55, 0xC0, 0x66]) + pcx_palette(gray))

    good = pcx(3, 2, 3, 4, ramp)
    write("pcx_load", "header-cut-short-100.pcx", good[:100])
    write("pcx_load", "header-cut-short-1.pcx", good[:1])
    write("pcx_load", "empty.pcx", b"")
    write("pcx_load", "header-only.pcx", good[:128])
    write("pcx_load", "data-cut-short-last-line.pcx", good[:-3])
    h = pcx_header(2, 1, 3, 2)
    write("pcx_load", "data-ends-after-run-count.pcx", h + bytes([0xC6]))
    one = pcx(4, 3, 1, 4, ramp)
    write("pcx_load", "palette-cut-short.pcx", one[:128 + 20 + 400])
    write("pcx_load", "palette-marker-wrong.pcx", one[:-769] + bytes([11]) + one[-768:])
    write("pcx_load", "one-plane-no-data-before-palette.pcx", one[:128] + one[-769:])
    write("pcx_load", "version-3.pcx", pcx(3, 2, 3, 4, ramp, version=3))
    write("pcx_load", "manufacturer-wrong.pcx", pcx(3, 2, 3, 4, ramp, manufacturer=11))
    write("pcx_load", "encoding-0.pcx", pcx(3, 2, 3, 4, ramp, encoding=0))
    write("pcx_load", "one-bit-per-plane.pcx", pcx(3, 2, 3, 4, ramp, bits=1))
    write("pcx_load", "four-planes.pcx", pcx(3, 2, 4, 4, ramp))
    write("pcx_load", "two-planes.pcx", pcx(3, 2, 2, 4, ramp))
    write("pcx_load", "bytes-per-line-below-width.pcx", pcx_header(8, 2, 3, 4) + good[128:])
    write("pcx_load", "bytes-per-line-zero.pcx", pcx_header(3, 2, 3, 0) + good[128:])
    write("pcx_load", "bytes-per-line-negative.pcx", pcx_header(3, 2, 3, -4) + good[128:])
    write("pcx_load", "window-inverted.pcx", pcx_header(3, 2, 3, 4, xmin=5, xmax=2) + good[128:])
    write("pcx_load", "window-height-zero.pcx", pcx_header(3, 2, 3, 4, ymin=5, ymax=4) + good[128:])
    write("pcx_load", "window-huge-data-short.pcx",
          pcx_header(0, 0, 3, 32767, xmax=32766, ymax=32766) + good[128:])
    write("pcx_load", "window-wraps-16-bits.pcx",
          pcx_header(0, 0, 1, 4, xmin=-32768, xmax=32767) + one[128:])
    # Every byte a run of 63: the most a short file can claim.
    write("pcx_load", "long-runs-63.pcx", pcx_header(63, 20, 3, 63) + bytes([0xFF, 0x21]) * 60)


# ------------------------------------------------------------------ BMP

def row_bytes(n):
    return (n + 3) // 4 * 4


def bmp(width, height, bits, table=b"", pixels=None, header_size=40, compression=0,
        colours_used=0, off_bits=None, signature=b"BM", planes=1):
    info = bytearray(header_size if 40 <= header_size <= 124 else 40)
    struct.pack_into("<IiiHHI", info, 0, header_size, width, height, planes, bits, compression)
    struct.pack_into("<I", info, 32, colours_used)
    if header_size < 40:
        info = info[:max(header_size, 16)]
    if pixels is None:
        bpp = 1 if bits == 8 else 3
        stride = row_bytes(abs(width) * bpp)
        pixels = bytes((i * 13 + 5) & 255 for i in range(stride * abs(height)))
    head = bytes(info) + bytes(table)
    off = 14 + len(head) if off_bits is None else off_bits
    f = bytearray(signature[:2])
    f += struct.pack("<IHHI", 14 + len(head) + len(pixels), 0, 0, off)
    return f + head + pixels


def table(n, colour):
    t = bytearray()
    for i in range(n):
        r, g, b = colour(i)
        t += bytes([b, g, r, 0])
    return t


def make_bmp():
    write("bmp_load", "gray-8bit-4x2.bmp", bmp(4, 2, 8, table(256, gray)))
    write("bmp_load", "colour-8bit-3x3-padded-rows.bmp", bmp(3, 3, 8, table(256, colours)))
    write("bmp_load", "colour-8bit-one-entry-not-gray.bmp",
          bmp(2, 2, 8, table(255, gray) + bytes([1, 2, 3, 0])))
    write("bmp_load", "rgb-24bit-3x2.bmp", bmp(3, 2, 24))
    write("bmp_load", "rgb-24bit-1x1.bmp", bmp(1, 1, 24))
    write("bmp_load", "rgb-24bit-v4-header.bmp", bmp(3, 2, 24, header_size=108))
    write("bmp_load", "rgb-24bit-v5-header.bmp", bmp(2, 2, 24, header_size=124))
    write("bmp_load", "colours-used-2.bmp", bmp(4, 1, 8, table(2, colours), colours_used=2))
    write("bmp_load", "width-65636-low-bits-100.bmp",
          bmp(65536 + 100, 1, 24, pixels=bytes(300)))
    write("bmp_load", "pixel-data-longer-than-rows.bmp", bmp(2, 2, 24, pixels=bytes(40)))

    good = bmp(3, 2, 24)
    write("bmp_load", "empty.bmp", b"")
    write("bmp_load", "file-header-cut-short.bmp", good[:10])
    write("bmp_load", "info-header-cut-short.bmp", good[:14 + 20])
    write("bmp_load", "file-header-only.bmp", good[:14])
    write("bmp_load", "signature-swapped.bmp", bmp(3, 2, 24, signature=b"MB"))
    write("bmp_load", "4-bit.bmp", bmp(4, 2, 4, table(16, gray), pixels=bytes(8)))
    write("bmp_load", "1-bit.bmp", bmp(8, 2, 1, table(2, gray), pixels=bytes(8)))
    write("bmp_load", "16-bit.bmp", bmp(2, 2, 16, pixels=bytes(8)))
    write("bmp_load", "32-bit.bmp", bmp(2, 2, 32, pixels=bytes(16)))
    write("bmp_load", "bit-count-zero.bmp", bmp(2, 2, 0, pixels=bytes(8)))
    write("bmp_load", "rle8-compressed.bmp",
          bmp(4, 2, 8, table(256, gray), pixels=bytes([4, 1, 0, 0, 4, 2, 0, 1]), compression=1))
    write("bmp_load", "top-down-negative-height.bmp", bmp(3, -2, 24))
    write("bmp_load", "pixel-data-cut-short.bmp", good[:-5])
    write("bmp_load", "off-bits-beyond-end.bmp", bmp(3, 2, 24, off_bits=4000))
    write("bmp_load", "off-bits-inside-header.bmp", bmp(3, 2, 24, off_bits=20))
    write("bmp_load", "off-bits-negative.bmp", bmp(3, 2, 24, off_bits=0xFFFFFFF0))
    write("bmp_load", "colours-used-300.bmp", bmp(2, 2, 8, table(256, gray), colours_used=300))
    write("bmp_load", "colour-table-cut-short.bmp",
          bmp(2, 2, 8, table(10, colours), pixels=bytes(8), off_bits=14 + 40 + 1024))
    write("bmp_load", "colour-table-cut-by-off-bits.bmp",
          bmp(2, 2, 8, table(256, colours), pixels=bytes(8), off_bits=14 + 40 + 8))
    write("bmp_load", "zero-width.bmp", bmp(0, 2, 24, pixels=bytes(8)))
    write("bmp_load", "zero-height.bmp", bmp(3, 0, 24, pixels=bytes(8)))
    write("bmp_load", "core-header-size-12.bmp", bmp(3, 2, 24, header_size=12))
    write("bmp_load", "header-size-huge.bmp", bmp(3, 2, 24, header_size=0x7FFFFFFF))
    write("bmp_load", "huge-size-no-data.bmp", bmp(32767, 32767, 24, pixels=b""))
    write("bmp_load", "width-wraps-to-negative.bmp", bmp(0x8000, 1, 24, pixels=bytes(16)))


# ------------------------------------------------------------------ operations

GRAY_RAMP, GRAY_NO_PALETTE, COLOUR_PALETTE, COLOUR_NO_PALETTE, TRUE_COLOUR = range(5)
(NEGATIVE, GRAYSCALE, BRIGHTNESS, CONTRAST, MIRROR, QUARTER_TURN, ROTATE, RESIZE, CONVOLVE,
 MEDIAN) = range(10)


def s16(v):
    return struct.pack("<h", v)


def step(op, *args):
    """One operation with its arguments, as operations_fuzzer.cpp reads them."""
    out = bytearray([op])
    if op in (BRIGHTNESS, CONTRAST):
        out += s16(args[0])
    elif op in (MIRROR, QUARTER_TURN):
        out += struct.pack("<b", args[0])
    elif op == ROTATE:
        out += s16(args[0]) + bytes([args[1]])
    elif op == RESIZE:
        width, height, keep, bilinear = args
        out += s16(width) + s16(height) + bytes([(keep << 1) | bilinear])
    elif op == CONVOLVE:
        kernel, divisor, offset = args[:3]
        out += bytes([kernel]) + s16(divisor) + s16(offset)
        if kernel % 8 >= 5:
            for k in args[3]:
                out += s16(k)
    return out


def plan(width, height, kind, steps, pixels=b""):
    out = bytearray([width, height, kind, len(steps) - 1])
    for s in steps:
        out += s
    return out + pixels


def make_operations():
    noise = bytes((i * 73 + 11) & 255 for i in range(97))
    demo = [
        ("negative", step(NEGATIVE)),
        ("grayscale", step(GRAYSCALE)),
        ("brightness-27", step(BRIGHTNESS, 27)),
        ("contrast-30", step(CONTRAST, 30)),
        ("contrast-128", step(CONTRAST, 128)),
        ("mirror-vertical", step(MIRROR, 1)),
        ("mirror-horizontal", step(MIRROR, 0)),
        ("quarter-turn-clockwise", step(QUARTER_TURN, 3)),
        ("quarter-turn-counterclockwise", step(QUARTER_TURN, 5)),
        ("half-turn", step(QUARTER_TURN, 4)),
        ("rotate-10-nearest", step(ROTATE, 10, 0)),
        ("rotate-10-bilinear", step(ROTATE, 10, 1)),
        ("rotate-minus-10", step(ROTATE, -10, 1)),
        ("rotate-360", step(ROTATE, 360, 0)),
        ("resize-width-70-keep-nearest", step(RESIZE, 70, 0, 1, 0)),
        ("resize-width-70-keep-bilinear", step(RESIZE, 70, 0, 1, 1)),
        ("resize-both-given", step(RESIZE, 3, 9, 0, 1)),
        ("gauss", step(CONVOLVE, 0, 16, 0)),
        ("sharpen", step(CONVOLVE, 1, 1, 0)),
        ("laplace", step(CONVOLVE, 2, 1, 0)),
        ("emboss", step(CONVOLVE, 3, 1, 128)),
        ("ring", step(CONVOLVE, 4, -16, 0)),
        ("convolve-own-kernel", step(CONVOLVE, 5, 7, -3, [(-1) ** i * i * 100 for i in range(25)])),
        ("median", step(MEDIAN)),
    ]
    kinds = [("gray", GRAY_RAMP), ("gray-nopalette", GRAY_NO_PALETTE),
             ("colour", COLOUR_PALETTE), ("colour-nopalette", COLOUR_NO_PALETTE),
             ("rgb", TRUE_COLOUR)]
    for name, s in demo:
        for kind_name, kind in kinds:
            if kind_name in ("gray-nopalette", "colour-nopalette") and name not in (
                    "negative", "grayscale", "brightness-27", "contrast-30"):
                continue
            write("operations", f"{name}-{kind_name}-7x6", plan(7, 6, kind, [s], noise))
    # Sizes at the edges, and the pages' sequences.
    write("operations", "rotate-resize-median-rgb-1x1",
          plan(1, 1, TRUE_COLOUR, [step(ROTATE, 0, 1), step(RESIZE, 0, 5, 1, 1), step(MEDIAN)], noise))
    write("operations", "everything-0x0-rgb",
          plan(0, 0, TRUE_COLOUR, [step(QUARTER_TURN, 3), step(ROTATE, 45, 1),
                                   step(RESIZE, 4, 4, 0, 1), step(CONVOLVE, 0, 16, 0)]))
    write("operations", "quarter-turn-width-0-gray",
          plan(0, 5, GRAY_RAMP, [step(QUARTER_TURN, 5), step(MIRROR, 1)]))
    write("operations", "grayscale-then-filters-rgb-40x40",
          plan(40, 40, TRUE_COLOUR, [step(GRAYSCALE), step(CONVOLVE, 1, 1, 0), step(MEDIAN),
                                     step(RESIZE, 700, 0, 1, 1)], noise))
    write("operations", "rotate-then-resize-gray-2x2",
          plan(2, 2, GRAY_RAMP, [step(ROTATE, 10, 1), step(RESIZE, 0, 3, 1, 1)], noise))
    write("operations", "resize-to-one-row-bilinear-rgb",
          plan(9, 4, TRUE_COLOUR, [step(RESIZE, 9, 1, 0, 1), step(RESIZE, 3, 8, 0, 1)], noise))


# ------------------------------------------------------------ text files

TOP = os.path.dirname(HERE)


def project_file(path):
    with open(os.path.join(TOP, path), "rb") as f:
        return f.read()


def make_resource_scripts():
    # The fuzzer's folder holds one icon, icon.ico; the project's scripts
    # name theirs otherwise.
    for name, path in [("demonstration.rc", "shell/mirvalen.rc"),
                       ("open-file-dialog.rc", "platform/commdlg/open_file.rc"),
                       ("example.rc", "tests/platform/example/example.rc"),
                       ("broken-dialog.rc", "tests/resources/broken_dialog.rc")]:
        text = project_file(path).replace(b"../../../shell/icon_1.ico", b"icon.ico")
        text = text.replace(b"icon_1.ico", b"icon.ico")
        write("resource_script", name, text)
    small = {
        "icon-in-the-folder.rc": b"ICON_1 ICON icon.ico\n",
        "icon-quoted-with-options.rc": b"7 ICON MOVEABLE PURE DISCARDABLE \"icon.ico\"\n",
        "icon-missing.rc": b"I ICON none.ico\n",
        "menu-every-option.rc": b"M MENU\n{\n POPUP \"&a\\tb\"\n {\n  MENUITEM \"x\"\"y\", 1, GRAYED\n"
                                b"  MENUITEM \"z\", 2, CHECKED\n  MENUITEM \"w\", 3, INACTIVE\n"
                                b"  MENUITEM SEPARATOR\n }\n}\n",
        "dialog-every-control.rc": b"D DIALOG 0, 0, 100, 80\nSTYLE WS_POPUP | WS_CAPTION | 0x10\n"
                                   b"CAPTION \"c\"\nFONT 8, \"Helv\"\nBEGIN\n"
                                   b" LTEXT \"l\", -1, 1, 2, 3, 4\n RTEXT \"r\", 2, 1, 2, 3, 4, WS_GROUP\n"
                                   b" CTEXT \"c\", 3, 1, 2, 3, 4\n PUSHBUTTON \"p\", 4, 1, 2, 3, 4\n"
                                   b" DEFPUSHBUTTON \"d\", 1, 1, 2, 3, 4, WS_TABSTOP\n"
                                   b" ICON \"I\", 5, 1, 2\n ICON \"I\", 6, 1, 2, 3, 4, 0\n"
                                   b" CONTROL \"t\", 8, \"Edit\", 0x44, 1, 2, 3, 4\nEND\n",
        "comments.rc": b"// a line\n/* a block\n over lines */ M MENU BEGIN MENUITEM \"a\", 1 END\n",
        "numbers-at-the-edges.rc": b"65535 DIALOG -32768, 32767, 0, 0\nBEGIN\nEND\n",
    }
    for name, text in small.items():
        write("resource_script", name, text)


def make_help_files():
    write("help_file", "demonstration.hlp", project_file("pictures/mirvalen.hlp"))
    write("help_file", "help-on-help.hlp", project_file("platform/help/winhelp.hlp"))
    small = {
        "links-lists-braces.hlp": "W16HELP 1\ntitle: Próba\n# c\n= contents Tartalom\n"
                                  "Egy {b|kapcsolat} és {{kapcsos}} zárójel.\n\n- pont\n  folytatás\n"
                                  "- {b|második pont egy hosszú kapcsolattal, amely több sorba tör}\n"
                                  "= b Második\nSzöveg\tfüllel.\n",
        "crlf.hlp": "W16HELP 1\r\n= contents C\r\nA\r\n\r\nB\r\n",
        "long-word.hlp": "W16HELP 1\n= contents C\n" + "ő" * 300 + " x\n",
        "link-to-missing-topic.hlp": "W16HELP 1\n= contents C\n{nowhere|x}\n",
        "same-id-twice.hlp": "W16HELP 1\n= a A\nx\n= a B\ny\n",
        "no-magic.hlp": "= contents C\nx\n",
        "unknown-header.hlp": "W16HELP 1\ncolour: red\n= contents C\n",
    }
    for name, text in small.items():
        write("help_file", name, text.encode("utf-8"))


def make_input_scripts():
    small = {
        "every-command.txt": "key alt+m\nkey k\nkey shift+tab\nkey ctrl+alt+f4\nkey period\n"
                             "click 10 20\nmove 5 5\ndrag 1 2 30 40\nclose\nidle\n"
                             "shot out.png\nwait 0\ndisplay 640x480 8\ncounts\n",
        "comments-and-blanks.txt": "# a comment\n\n   \t\n  idle\r\nkey enter\r\n",
        "unknown-key.txt": "key hyper+q\n",
        "click-without-y.txt": "click 10\n",
        "display-out-of-range.txt": "display 0x99999 24\n",
        "wait-negative.txt": "wait -1\n",
        "no-final-newline.txt": "idle\nkey esc",
    }
    for name, text in small.items():
        write("input_script", name, text.encode("utf-8"))


def main():
    shutil.rmtree(os.path.join(HERE, "corpus"), ignore_errors=True)
    make_pcx()
    make_bmp()
    make_operations()
    make_resource_scripts()
    make_help_files()
    make_input_scripts()


if __name__ == "__main__":
    main()
