#!/usr/bin/python3
"""`make bench`: the hot paths (Google Benchmark), the whole program against a bare
WebKitGTK window on the launch page alone, and start to "panel ready" on the stand-in
panel against the bench's bare window loading it directly; one table, also as CSV and a
PNG chart of the ratios."""

import argparse
import csv
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import panel_start  # noqa: E402
import startup  # noqa: E402

# Google Benchmark name -> the table's label.
HOT_PATHS = (
    ("check/panel_save_snapshot", "permission check: panel, granted"),
    ("check/refused_other_origin", "permission check: other origin, refused"),
    ("BM_SaveSnapshot/10000", "snapshot save, 10 KB"),
    ("BM_SaveSnapshot/1000000", "snapshot save, 1 MB"),
    ("BM_LoadSnapshot/10000", "snapshot load, 10 KB"),
    ("BM_LoadSnapshot/1000000", "snapshot load, 1 MB"),
    ("BM_LogLine", "one log line"),
    ("BM_DecodeLaunchPage", "asset decode: launch page"),
    ("BM_ResolvePaths/300000", "path resolve, 300,000 parts"),
)


def hot_paths(bench_binary, repetitions):
    """{benchmark name: median real time in seconds}."""
    # One repetition has no aggregates: its one run is the median.
    aggregates_only = ["--benchmark_report_aggregates_only=true"] if repetitions > 1 else []
    out = subprocess.run([bench_binary, f"--benchmark_repetitions={repetitions}", *aggregates_only,
                          "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    medians, single = {}, {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            medians[entry["run_name"]] = entry["real_time"] * scale[entry["time_unit"]]
        elif entry.get("run_type") == "iteration":
            single[entry["run_name"]] = entry["real_time"] * scale[entry["time_unit"]]
    return {**single, **medians}


def human_time(seconds):
    for unit, size in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= size:
            return f"{seconds / size:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def chart(rows, path):
    """Horizontal bars of program/bare ratios, with a mark at 1.0 (as heavy or slow as the
    bare web view) and one at 0.75."""
    width, left, bar, gap, scale = 640, 250, 22, 12, 250
    height = 40 + len(rows) * (bar + gap)
    draw = ["-fill", "white", "-draw", f"rectangle 0,0 {width},{height}"]
    for mark, colour in ((1.0, "#888888"), (0.75, "#C2410C")):
        x = left + mark * scale
        draw += ["-stroke", colour, "-draw", f"line {x},10 {x},{height - 10}", "-stroke", "none",
                 "-fill", colour, "-draw", f"text {x - 10},{height - 2} '{mark:g}'"]
    for index, (label, _unit, _program, _bare, ratio) in enumerate(rows):
        top = 20 + index * (bar + gap)
        right = left + min(ratio, 2.4) * scale
        colour = "#15803D" if ratio <= 1.0 else "#B91C1C"
        draw += ["-fill", "black", "-draw", f"text 8,{top + 16} '{label}'",
                 "-fill", colour, "-draw", f"rectangle {left},{top} {right},{top + bar}",
                 "-fill", "black", "-draw", f"text {right + 6},{top + 16} '{ratio:.2f}'"]
    subprocess.run(["convert", "-size", f"{width}x{height}", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "13",
                    *draw, path], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build directory with tressio-desktop and bench/")
    parser.add_argument("--out", required=True, help="where the CSV and the chart go")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--hidden-seconds", type=float, default=60)
    startup.add_long_hidden_arguments(parser)
    parser.add_argument("--admin-port", type=int, default=47810)
    parser.add_argument("--repetitions", type=int, default=5)
    # A start to the panel takes seconds, not a minute hidden: enough runs that the machine's
    # load cannot tip the ratio.
    parser.add_argument("--start-runs", type=int, default=15)
    args = parser.parse_args()
    startup.in_session(sys.argv)

    build = os.path.abspath(args.build)
    timings = hot_paths(os.path.join(build, "bench", "tressio-bench"), args.repetitions)
    results = startup.measure(os.path.join(build, "tressio-desktop"), args.runs, args.admin_port,
                              args.hidden_seconds, detail=True, long_hidden_seconds=args.long_hidden_seconds,
                              long_runs=args.long_hidden_runs)
    rows = startup.medians(results, args.long_hidden_seconds)
    start_args = panel_start.arguments(["--binary", os.path.join(build, "tressio-desktop"),
                                        "--bare", os.path.join(build, "bench", "tressio-bare-window"),
                                        "--out", args.out, "--runs", str(args.start_runs),
                                        "--admin-port", str(args.admin_port)])
    starts = panel_start.run(start_args)
    rows += [(f"start to panel, {cache} cache", "s", program, bare, ratio)
             for cache, program, bare, ratio, _middle in panel_start.rows(starts)]

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "bench.csv"), "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["measure", "unit", "program", "bare WebKit", "ratio"])
        for name, label in HOT_PATHS:
            writer.writerow([label, "s", f"{timings.get(name, float('nan')):.9f}", "", ""])
        for label, unit, program, bare, ratio in rows:
            writer.writerow([label, unit, f"{program:.3f}", f"{bare:.3f}", f"{ratio:.2f}"])
    chart(rows, os.path.join(args.out, "bench.png"))

    print(f"{'hot path (median of ' + str(args.repetitions) + ')':42} {'time':>12}")
    for name, label in HOT_PATHS:
        print(f"{label:42} {human_time(timings[name]) if name in timings else 'missing':>12}")
    print()
    print(f"{'whole program (median of ' + str(args.runs) + ', alternating)':42} {'program':>10} "
          f"{'bare WebKit':>12} {'ratio':>7}")
    for label, unit, program, bare, ratio in rows:
        print(f"{label:42} {program:8.2f} {unit:3} {bare:8.2f} {unit:3} {ratio:7.2f}")
    print("(bare WebKit: MiniBrowser on the launch page; the bench's bare window on the panel)\n")
    panel_start.print_tables(starts, args.start_runs)
    print(f"\nhidden for {args.hidden_seconds:g} s, and {args.long_hidden_seconds:g} s in {args.long_hidden_runs} "
          f"more runs of each; CSV and chart in {os.path.abspath(args.out)}")


if __name__ == "__main__":
    main()
