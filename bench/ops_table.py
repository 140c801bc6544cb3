#!/usr/bin/env python3
"""Prints the table of ops_bench runs (their JSON output, one file or several,
say one per picture size): per operation and picture the median time,
megapixels written per second, the ratio to the plain read-and-write pass
over the same picture's bytes, and the fastest repetition. Where an
operation ran on pictures of one depth in two sizes, a second table gives
its time per pixel written on the larger picture against the smaller."""
import json
import sys


def read_runs(paths):
    medians = {}
    fastest = {}
    context = None
    for path in paths:
        with open(path) as f:
            run = json.load(f)
        context = run["context"]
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
    return medians, fastest, context


def shape_order(medians):
    shapes = []
    for _, shape in medians:
        if shape not in shapes:
            shapes.append(shape)
    return shapes


def print_times(medians, fastest):
    print("| operation | picture | median ms | MP/s | x baseline | fastest ms |")
    print("|---|---|---:|---:|---:|---:|")
    for shape in shape_order(medians):
        base = medians.get(("Baseline", shape), (None, 0))[0]
        for (op, s), (ms, pixels) in medians.items():
            if s != shape:
                continue
            mps = pixels / 1e6 / (ms / 1e3) if ms else 0
            ratio = f"{ms / base:.0f}" if base else "-"
            best = fastest.get((op, s))
            best = f"{best:.3f}" if best is not None else "-"
            print(f"| {op} | {shape} | {ms:.3f} | {mps:.1f} | {ratio} | {best} |")


def pixel_count(shape):
    width, height, _ = shape.split("x")
    return int(width) * int(height)


def print_size_ratios(medians):
    """Time per pixel written on the larger picture of each depth against
    the smaller one."""
    by_depth = {}
    for shape in shape_order(medians):
        by_depth.setdefault(shape.split("x")[2], []).append(shape)
    rows = []
    for depth, shapes in by_depth.items():
        if len(shapes) < 2:
            continue
        ordered = sorted(shapes, key=pixel_count)
        small, large = ordered[0], ordered[-1]
        for (op, s), (ms, pixels) in medians.items():
            if s != small or op == "Baseline" or (op, large) not in medians:
                continue
            large_ms, large_pixels = medians[(op, large)]
            if not pixels or not large_pixels:
                continue
            ratio = (large_ms / large_pixels) / (ms / pixels)
            rows.append(f"| {op} | {depth} | {ms / pixels * 1e6:.2f} | "
                        f"{large_ms / large_pixels * 1e6:.2f} | {ratio:.2f} |")
    if rows:
        print("\n| operation | bits | ns per pixel, smaller | ns per pixel, larger | ratio |")
        print("|---|---:|---:|---:|---:|")
        print("\n".join(rows))


def main(paths):
    medians, fastest, ctx = read_runs(paths)
    print_times(medians, fastest)
    print_size_ratios(medians)
    print(f"\n{ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz, "
          f"load average {ctx.get('load_avg')}")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: ops_table.py RUN.json [RUN.json ...]")
    main(sys.argv[1:])
