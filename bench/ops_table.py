#!/usr/bin/env python3
"""Prints the tables of ops_bench runs (their JSON output, one file or
several: say one run on one thread and one on all cores, each recording its
"threads" in the context).

The first table sets, per operation and picture, our median time beside
OpenCV's equivalent ("cv.<operation>") from the same run, and their ratio
(below 1: ours is faster), for every setting given (the threads and the
instruction set both were held to, ops_bench --targets=), with our time
against the plain read-and-write pass over the picture's bytes ("x copy")
and how much faster all cores are than one thread. "checked" says that the
run checked our first result against the plain reference.

A run made with --one_thread_too also gets the speed-up of its cores over
one thread, both timed in the same run ("one.<operation>"), from the
medians and from the fastest repetitions.

The last tables give each operation's time per pixel written on the
larger picture of a depth against the smaller one, and, for a run of three
sizes or more of a depth, at every size."""
import json
import sys


def read_run(path):
    """(threads, {(op, shape): (median ms, pixels, checked)}, {(op, shape):
    fastest ms}, context)"""
    with open(path) as f:
        run = json.load(f)
    context = run["context"]
    medians, fastest = {}, {}
    # Repetitions may have run interleaved in a random order: the table keeps
    # the order of registration.
    for b in sorted(run["benchmarks"], key=lambda b: b.get("family_index", 0)):
        if b.get("aggregate_name") not in ("median", "min"):
            continue
        name = b["run_name"].replace("/manual_time", "").replace("/min_time:0.500", "")
        op, shape = name.split("/", 1)
        ms = b["real_time"] if b["time_unit"] == "ms" else b["real_time"] / 1e6
        if b["aggregate_name"] == "min":
            fastest[(op, shape)] = ms
        else:
            medians[(op, shape)] = (ms, b.get("pixels", 0.0), b.get("checked", 0.0) > 0)
    # The instruction set the kernels were held to (ops_bench --targets=,
    # OpenCV at the same level), with the threads.
    setting = str(context.get("threads", "?"))
    if "targets" in context:
        setting += ", " + context["targets"]
    return setting, medians, fastest, context


# The operations that build their result in a new block.
NEW_BLOCK_OPS = ("QuarterTurn3", "QuarterTurn5")


def ordered(keys):
    out = []
    for k in keys:
        if k not in out:
            out.append(k)
    return out


def ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else "-"


def ms_text(v):
    return f"{v:.4g}" if v is not None else "-"


def print_side_by_side(runs):
    settings = [t for t, _, _, _ in runs]
    head = "| operation | picture |"
    rule = "|---|---|"
    for t in settings:
        head += f" ours ms ({t}) | OpenCV ms ({t}) | ours/OpenCV ({t}) |"
        rule += "---:|---:|---:|"
    # The quarter turns build their result in a new block: their copy is the
    # one into a new block, where the run has it.
    head += f" x copy ({settings[0]}; quarter turns: into a new block) |"
    rule += "---:|"
    if len(runs) > 1:
        head += f" ours, {settings[0]} over {settings[-1]} |"
        rule += "---:|"
    head += " checked |"
    rule += "---|"
    print(head)
    print(rule)
    first = runs[0][1]
    shapes = ordered(s for _, s in first)
    ops = ordered(op for op, _ in first
                  if op not in ("Baseline", "NewBlockBaseline")
                  and not op.startswith(("cv.", "one.")))
    for shape in shapes:
        base = first.get(("Baseline", shape), (None,))[0]
        for op in ops:
            if (op, shape) not in first:
                continue
            row = f"| {op} | {shape} |"
            for _, medians, _, _ in runs:
                ours = medians.get((op, shape), (None,))[0]
                cv = medians.get(("cv." + op, shape), (None,))[0]
                row += f" {ms_text(ours)} | {ms_text(cv)} | {ratio(ours, cv)} |"
            copy = base
            if op in NEW_BLOCK_OPS and ("NewBlockBaseline", shape) in first:
                copy = first[("NewBlockBaseline", shape)][0]
            row += f" {ratio(first[(op, shape)][0], copy)} |"
            if len(runs) > 1:
                last = runs[-1][1].get((op, shape), (None,))[0]
                row += f" {ratio(first[(op, shape)][0], last)} |"
            row += " yes |" if first[(op, shape)][2] else " - |"
            print(row)


def print_same_run_scaling(runs):
    """Ours on all the run's threads against ours on one thread, timed in
    the same run: the medians, and the fastest repetitions, which a machine
    whose load comes and goes disturbs less."""
    for threads, medians, fastest, _ in runs:
        pairs = [(op, shape) for op, shape in medians
                 if not op.startswith(("cv.", "one.")) and ("one." + op, shape) in medians]
        if not pairs:
            continue
        print(f"\n| operation | picture | one thread ms | {threads} threads ms | speed-up "
              f"| fastest: one thread ms | fastest: {threads} threads ms | speed-up |")
        print("|---|---|---:|---:|---:|---:|---:|---:|")
        for op, shape in pairs:
            one = medians[("one." + op, shape)][0]
            many = medians[(op, shape)][0]
            one_fast = fastest.get(("one." + op, shape))
            many_fast = fastest.get((op, shape))
            print(f"| {op} | {shape} | {ms_text(one)} | {ms_text(many)} | {ratio(one, many)} "
                  f"| {ms_text(one_fast)} | {ms_text(many_fast)} | {ratio(one_fast, many_fast)} |")


def pixel_count(shape):
    width, height, _ = shape.split("x")
    return int(width) * int(height)


def print_size_ratios(medians):
    """Time per pixel written on the larger picture of each depth against
    the smaller one."""
    by_depth = {}
    for shape in ordered(s for _, s in medians):
        by_depth.setdefault(shape.split("x")[2], []).append(shape)
    rows = []
    for depth, shapes in by_depth.items():
        if len(shapes) < 2:
            continue
        small, large = sorted(shapes, key=pixel_count)[0], sorted(shapes, key=pixel_count)[-1]
        for (op, s), (ms, pixels, _) in medians.items():
            if (s != small or op in ("Baseline", "NewBlockBaseline") or op.startswith("one.")
                    or (op, large) not in medians):
                continue
            large_ms, large_pixels, _ = medians[(op, large)]
            if not pixels or not large_pixels:
                continue
            r = (large_ms / large_pixels) / (ms / pixels)
            rows.append(f"| {op} | {depth} | {ms / pixels * 1e6:.2f} | "
                        f"{large_ms / large_pixels * 1e6:.2f} | {r:.2f} |")
    if rows:
        print("\n| operation | bits | ns per pixel, smaller | ns per pixel, larger | ratio |")
        print("|---|---:|---:|---:|---:|")
        print("\n".join(rows))


def print_per_pixel(medians):
    """Time per pixel written at every size of each depth, ours and
    OpenCV's, for a run of several sizes (ops_bench --per_pixel)."""
    by_depth = {}
    for shape in ordered(s for _, s in medians):
        by_depth.setdefault(shape.split("x")[2], []).append(shape)
    for depth, shapes in by_depth.items():
        shapes = sorted(shapes, key=pixel_count)
        if len(shapes) < 3:
            continue
        print(f"\n| ns per pixel, {depth}-bit | " + " | ".join(shapes) + " |")
        print("|---|" + "---:|" * len(shapes))
        for op in ordered(op for op, _ in medians if op not in ("Baseline", "NewBlockBaseline")
                          and not op.startswith("one.")):
            cells = []
            for shape in shapes:
                ms, pixels, _ = medians.get((op, shape), (None, 0, False))
                cells.append(f"{ms / pixels * 1e6:.2f}" if ms is not None and pixels else "-")
            print(f"| {op} | " + " | ".join(cells) + " |")


def main(paths):
    runs = [read_run(p) for p in paths]
    print_side_by_side(runs)
    print_same_run_scaling(runs)
    print_size_ratios(runs[0][1])
    print_per_pixel(runs[0][1])
    for threads, _, _, ctx in runs:
        print(f"\nthreads {threads}: {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz, "
              f"load average {ctx.get('load_avg')}; picture {ctx.get('picture', 'made on one thread')}"
              f"; OpenCV without {ctx.get('opencv_disabled') or 'nothing'}")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: ops_table.py RUN.json [RUN.json ...]")
    main(sys.argv[1:])
