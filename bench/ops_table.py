#!/usr/bin/env python3
"""Prints the table of an ops_bench run (its JSON output): per operation and
picture the median time, megapixels written per second, the ratio to the
plain read-and-write pass over the same picture's bytes, and the fastest
repetition."""
import json
import sys


def main(path):
    with open(path) as f:
        run = json.load(f)
    medians = {}
    fastest = {}
    for b in run["benchmarks"]:
        if b.get("aggregate_name") not in ("median", "min"):
            continue
        name = b["run_name"].replace("/manual_time", "").replace("/min_time:0.500", "")
        op, shape = name.split("/", 1)
        ms = b["real_time"] if b["time_unit"] == "ms" else b["real_time"] / 1e6
        if b["aggregate_name"] == "min":
            fastest[(op, shape)] = ms
        else:
            medians[(op, shape)] = (ms, b.get("pixels", 0.0))
    shapes = []
    for _, shape in medians:
        if shape not in shapes:
            shapes.append(shape)
    print("| operation | picture | median ms | MP/s | x baseline | fastest ms |")
    print("|---|---|---:|---:|---:|---:|")
    for shape in shapes:
        base = medians.get(("Baseline", shape), (None, 0))[0]
        for (op, s), (ms, pixels) in medians.items():
            if s != shape:
                continue
            mps = pixels / 1e6 / (ms / 1e3) if ms else 0
            ratio = f"{ms / base:.0f}" if base else "-"
            best = fastest.get((op, s))
            best = f"{best:.3f}" if best is not None else "-"
            print(f"| {op} | {shape} | {ms:.3f} | {mps:.1f} | {ratio} | {best} |")
    ctx = run["context"]
    print(f"\n{ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz, "
          f"load average {ctx.get('load_avg')}")


if __name__ == "__main__":
    main(sys.argv[1])
