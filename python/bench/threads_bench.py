#!/usr/bin/env python3
"""Several Python threads on separate pictures at once (not a test).

    PYTHONPATH=BUILD/python python3 python/bench/threads_bench.py [OPERATION...]

The library runs one operation at a time (its picture memory has one lock)
and spreads that operation over the cores; with one thread to an
operation, the copies in and out of its memory run beside the other
threads' work. This prints pictures a second for 1, 2 and 4 threads each
working its own pictures through the OPERATION arguments (default
rotate=10,bilinear median), with each operation on one thread and on every
core, at 1920 x 1080 and 320 x 200.
"""

import sys

import threading
import time

import numpy as np

import zelkorin

CHAIN = ["rotate=10,bilinear", "median"]


def throughput(picture, threads, seconds=2.0):
    done = [0] * threads
    stop = time.perf_counter() + seconds

    def work(i):
        while time.perf_counter() < stop:
            zelkorin.apply(picture, CHAIN)
            done[i] += 1

    workers = [threading.Thread(target=work, args=(i,)) for i in range(threads)]
    start = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return sum(done) / (time.perf_counter() - start)


def main():
    if len(sys.argv) > 1:
        CHAIN[:] = sys.argv[1:]
    rng = np.random.default_rng(1)
    print("chain: %s" % " ".join(CHAIN))
    print()
    print("| picture | operation threads | 1 thread /s | 2 threads /s | 4 threads /s |")
    print("|---|---|---|---|---|")
    for w, h in ((1920, 1080), (320, 200)):
        picture = rng.integers(0, 256, (h, w, 3), np.uint8)
        for inner, label in ((1, "1"), (0, "all")):
            zelkorin.set_threads(inner)
            cells = ["%.1f" % throughput(picture, n) for n in (1, 2, 4)]
            print("| %dx%d | %s | %s |" % (w, h, label, " | ".join(cells)))
    zelkorin.set_threads(0)


if __name__ == "__main__":
    main()
