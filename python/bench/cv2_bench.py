#!/usr/bin/env python3
"""zelkorin beside cv2 on numpy arrays, in one process (not a test).

    PYTHONPATH=BUILD/python python3 python/bench/cv2_bench.py [--repeat N]

Times every operation at 1920 x 1080 and 4096 x 4096 (three channels)
through zelkorin and through its nearest cv2 equivalent, with one thread
and with every core, and prints zelkorin's time, cv2's and their ratio
(below 1: zelkorin is faster). Then the call overhead on a 320 x 200
picture, and the cost of the copies an array takes on its way through the
library. Each figure is the median of the repeats, after one call to warm.
"""

import argparse
import os
import statistics
import time

import cv2
import numpy as np

import zelkorin


def rotation(angle, flags):
    """cv2's turn into the bounding box, as zelkorin's rotate makes it."""

    def turn(a):
        h, w = a.shape[:2]
        m = cv2.getRotationMatrix2D((w / 2, h / 2), -angle, 1.0)
        c, s = abs(m[0, 0]), abs(m[0, 1])
        nw, nh = int(h * s + w * c), int(h * c + w * s)
        m[0, 2] += nw / 2 - w / 2
        m[1, 2] += nh / 2 - h / 2
        return cv2.warpAffine(a, m, (nw, nh), flags=flags, borderMode=cv2.BORDER_CONSTANT)

    return turn


GAUSS = np.array(
    [[1, 2, 3, 2, 1], [2, 4, 6, 4, 2], [3, 6, 9, 6, 3], [2, 4, 6, 4, 2], [1, 2, 3, 2, 1]], np.float32
)


def contrast_table(amount):
    d = 128 - amount or 1
    f = int(8388608 / d)
    return np.clip([int((i - 128) * f / 65536) + 128 for i in range(256)], 0, 255).astype(np.uint8)


TABLE = contrast_table(60)

# Each operation: its name, zelkorin's call, and cv2's nearest equivalent.
OPERATIONS = [
    ("negative", zelkorin.negative, cv2.bitwise_not),
    ("grayscale", zelkorin.grayscale, lambda a: cv2.cvtColor(a, cv2.COLOR_RGB2GRAY)),
    ("brightness=40", lambda a: zelkorin.brightness(a, 40), lambda a: cv2.add(a, (40, 40, 40, 0))),
    ("contrast=60", lambda a: zelkorin.contrast(a, 60), lambda a: cv2.LUT(a, TABLE)),
    ("mirror=0", lambda a: zelkorin.mirror(a, 0), lambda a: cv2.flip(a, 0)),
    ("mirror=1", lambda a: zelkorin.mirror(a, 1), lambda a: cv2.flip(a, 1)),
    ("quarter-turn=3", lambda a: zelkorin.quarter_turn(a, 3),
     lambda a: cv2.rotate(a, cv2.ROTATE_90_CLOCKWISE)),
    ("quarter-turn=2", lambda a: zelkorin.quarter_turn(a, 2), lambda a: cv2.rotate(a, cv2.ROTATE_180)),
    ("rotate=10", lambda a: zelkorin.rotate(a, 10), rotation(10, cv2.INTER_NEAREST)),
    ("rotate=10,bilinear", lambda a: zelkorin.rotate(a, 10, bilinear=True),
     rotation(10, cv2.INTER_LINEAR)),
    ("resize=150%", lambda a: zelkorin.resize(a, a.shape[1] * 3 // 2, a.shape[0] * 3 // 2),
     lambda a: cv2.resize(a, (a.shape[1] * 3 // 2, a.shape[0] * 3 // 2), interpolation=cv2.INTER_NEAREST)),
    ("resize=150%,bilinear",
     lambda a: zelkorin.resize(a, a.shape[1] * 3 // 2, a.shape[0] * 3 // 2, bilinear=True),
     lambda a: cv2.resize(a, (a.shape[1] * 3 // 2, a.shape[0] * 3 // 2), interpolation=cv2.INTER_LINEAR)),
    ("convolve=gauss,16,0", lambda a: zelkorin.convolve(a, "gauss", 16, 0),
     lambda a: cv2.filter2D(a, -1, GAUSS / 81.0, borderType=cv2.BORDER_CONSTANT)),
    ("median", zelkorin.median, lambda a: cv2.medianBlur(a, 3)),
]


def timed(call, picture, repeat):
    call(picture)
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call(picture)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def set_threads(n):
    zelkorin.set_threads(n)
    cv2.setNumThreads(n if n > 0 else os.cpu_count())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--no-table", action="store_true",
                        help="only the call overhead and the copies")
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    sizes = [(1920, 1080), (4096, 4096)]
    pictures = {s: rng.integers(0, 256, (s[1], s[0], 3), np.uint8) for s in sizes}
    print("cores: %d, zelkorin %s, cv2 %s, repeats %d (median)" % (
        os.cpu_count(), zelkorin.__version__, cv2.__version__, args.repeat))
    print()
    header = "| operation | size | threads | zelkorin ms | cv2 ms | zelkorin / cv2 |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for threads, label in ((1, "1"), (0, "all")) if not args.no_table else ():
        set_threads(threads)
        for name, ours, theirs in OPERATIONS:
            for size in sizes:
                a = timed(ours, pictures[size], args.repeat)
                b = timed(theirs, pictures[size], args.repeat)
                print("| %s | %dx%d | %s | %.2f | %.2f | %.2f |" % (
                    name, size[0], size[1], label, a * 1e3, b * 1e3, a / b))

    print()
    set_threads(1)
    small = rng.integers(0, 256, (200, 320, 3), np.uint8)
    print("| call on 320x200, one thread | zelkorin us | cv2 us | zelkorin / cv2 |")
    print("|---|---|---|---|")
    for name, ours, theirs in [OPERATIONS[0], OPERATIONS[4], OPERATIONS[13]]:
        a = timed(ours, small, 200 * args.repeat)
        b = timed(theirs, small, 200 * args.repeat)
        print("| %s | %.1f | %.1f | %.2f |" % (name, a * 1e6, b * 1e6, a / b))
    a = timed(lambda p: zelkorin.apply(p, []), small, 200 * args.repeat)
    print("| apply(picture, []): the copies in and out alone | %.1f | | |" % (a * 1e6))
    tiny = np.zeros((2, 2, 3), np.uint8)
    a = timed(zelkorin.negative, tiny, 200 * args.repeat)
    b = timed(cv2.bitwise_not, tiny, 200 * args.repeat)
    print("| negative on 2x2: a call's fixed cost | %.1f | %.1f | %.2f |" % (a * 1e6, b * 1e6, a / b))

    print()
    print("| copies, one thread | 1920x1080 ms | 4096x4096 ms |")
    print("|---|---|---|")
    rows = [
        ("into the library's memory and out (apply with no operation)",
         lambda p: zelkorin.apply(p, [])),
        ("negative on a packed array (no copy from numpy)", zelkorin.negative),
        ("negative on a strided view (one copy from numpy first)",
         lambda p: zelkorin.negative(p[:, ::-1])),
        ("numpy's own copy of that view (np.ascontiguousarray)",
         lambda p: np.ascontiguousarray(p[:, ::-1])),
    ]
    for label, call in rows:
        cells = [timed(call, pictures[s], args.repeat) * 1e3 for s in sizes]
        print("| %s | %.2f | %.2f |" % (label, cells[0], cells[1]))
    set_threads(0)
    cells = [timed(lambda p: zelkorin.apply(p, []), pictures[s], args.repeat) * 1e3 for s in sizes]
    print("| into and out, every core | %.2f | %.2f |" % (cells[0], cells[1]))


if __name__ == "__main__":
    main()
