#!/usr/bin/env python3
"""zelkorin.dask's throughput on a LocalCluster (not a test).

    PYTHONPATH=BUILD/python python3 python/bench/dask_bench.py [--files N]
        [--workers 1,2,4] [--zelkorin BUILD/bin/zelkorin]

Makes N pictures (640 x 480, 24-bit BMP, from the demonstration's) in a
scratch folder, then for each number of workers starts a LocalCluster of
that many worker processes (one thread each, one thread for each
operation) and times zelkorin.dask.process over all the files with a chain
of operations; and, for comparison, zelkorin --into with as many jobs.
Prints files a second. The scratch folder is removed at the end.
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import time

import distributed

import zelkorin
import zelkorin.dask

HERE = os.path.dirname(os.path.abspath(__file__))
PICTURES = os.path.join(HERE, "..", "..", "pictures")
CHAIN = ["rotate=10,bilinear", "convolve=gauss,16,0", "median"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--zelkorin", default=None)
    args = parser.parse_args()
    sources = sorted(
        os.path.join(PICTURES, n) for n in os.listdir(PICTURES) if n.endswith(".pcx")
    )
    with tempfile.TemporaryDirectory(prefix="zelkorin-dask-bench-") as scratch:
        inputs = os.path.join(scratch, "in")
        os.makedirs(inputs)
        for i in range(args.files):
            picture = zelkorin.resize(zelkorin.read(sources[i % len(sources)]), 640, 480)
            zelkorin.write(os.path.join(inputs, "picture%03d.bmp" % i), zelkorin.brightness(picture, i % 50))
        print("%d files of 640 x 480, chain %s, %d cores" % (args.files, " ".join(CHAIN), os.cpu_count()))
        print()
        print("| workers | zelkorin.dask files/s | zelkorin --into -j files/s |")
        print("|---|---|---|")
        for workers in [int(w) for w in args.workers.split(",")]:
            into = os.path.join(scratch, "out")
            cluster = distributed.LocalCluster(
                n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=":0"
            )
            with cluster, distributed.Client(cluster) as client:
                client.wait_for_workers(workers)
                # Each worker loads the package before the clock starts.
                client.run(lambda: __import__("zelkorin"))
                start = time.perf_counter()
                outcomes = zelkorin.dask.process(inputs, CHAIN, into=into, client=client, threads=1)
                elapsed = time.perf_counter() - start
            assert all(o.ok for o in outcomes), [o.error for o in outcomes if not o.ok][:3]
            shutil.rmtree(into)
            command = ""
            if args.zelkorin:
                files = [os.path.join(inputs, n) for n in sorted(os.listdir(inputs))]
                start = time.perf_counter()
                subprocess.run([args.zelkorin, "--threads=1", "-j", str(workers), "--into", into,
                                *files, "--", *CHAIN], check=True)
                command = "%.1f" % (args.files / (time.perf_counter() - start))
                shutil.rmtree(into)
            print("| %d | %.1f | %s |" % (workers, args.files / elapsed, command))


if __name__ == "__main__":
    main()
