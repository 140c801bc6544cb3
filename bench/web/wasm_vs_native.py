#!/usr/bin/python3
"""The operations in WebAssembly (SIMD128, under node) against the same
operations built for this machine, one thread each, per operation and shape.

    taskset -c 12,13 bench/web/wasm_vs_native.py --native build/bin/ops_timing \\
        --wasm build-web-node/bin/ops_timing.js [--runs 15] [--rounds 3]

Runs the two builds of bench/web/ops_timing.cpp one after the other,
`rounds` times each, alternating, and prints a Markdown table of the best
median of each: native ms, wasm ms and wasm / native.
"""
import argparse
import collections
import subprocess


def run(command):
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout
    times = {}
    for line in out.splitlines():
        name, median, _least = line.split()
        times[name] = float(median)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True)
    parser.add_argument("--wasm", required=True)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    flags = ["--runs=%d" % args.runs]
    best = {"native": collections.defaultdict(lambda: float("inf")),
            "wasm": collections.defaultdict(lambda: float("inf"))}
    for _ in range(args.rounds):
        for kind, command in (("native", [args.native] + flags),
                              ("wasm", ["node", "--no-experimental-fetch", args.wasm] + flags)):
            for name, ms in run(command).items():
                best[kind][name] = min(best[kind][name], ms)
    shapes = []
    ops = []
    for name in best["native"]:
        op, shape = name.split("/")
        if shape not in shapes:
            shapes.append(shape)
        if op not in ops:
            ops.append(op)
    print("| operation | " + " | ".join("%s native / wasm ms (×)" % s for s in shapes) + " |")
    print("|---|" + "---:|" * len(shapes))
    for op in ops:
        cells = []
        for s in shapes:
            n, w = best["native"][op + "/" + s], best["wasm"][op + "/" + s]
            cells.append("%.3f / %.3f (%.1f×)" % (n, w, w / n if n > 0 else float("nan")))
        print("| %s | %s |" % (op, " | ".join(cells)))


if __name__ == "__main__":
    main()
