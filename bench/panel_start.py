#!/usr/bin/python3
"""Start to "panel ready" on the stand-in panel (bench/panel): the program, launch page
included (process start, launch page, probe, hand-over to the panel, the panel's first
paint), against the bare WebKitGTK window loading the panel directly. Runs alternate
between the two; each kind runs with a cold HTTP cache (a new home every run) and a warm
one (the home of an earlier run of the same kind, as when the program is started every
morning).

Also shows where the time goes, from the panel server's side and the process table: when
the first request reached the panel (the program's probe, the bare window's page), when the
program's navigation to the panel started, when the web process that shows the panel
appeared, when the panel's static files were asked for, and when it reported its first paint.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import day  # noqa: E402
from memory import process_name, process_tree  # noqa: E402
from startup import in_session  # noqa: E402
from tressio_e2e import PortHold, end_process  # noqa: E402

CACHES = ("cold", "warm")

# (key, label) of each moment, in the order they happen; seconds after process start.
MOMENTS = (
    ("first_web_process", "first web process"),
    ("network_process", "network process"),
    ("first_request", "first request at the panel"),
    ("navigation", "navigation to the panel"),
    ("panel_process", "web process of the panel"),
    ("static_files", "panel's static files asked for"),
    ("ready", "panel ready (first paint)"),
)


class ProcessWatch:
    """When each web content process and the network process of a process tree first appeared."""

    def __init__(self, pid):
        self.pid, self.seen, self.network, self.running = pid, {}, float("nan"), True
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while self.running:
            now = time.monotonic()
            for member in process_tree(self.pid):
                if member in self.seen:
                    continue
                name = process_name(member)
                if name.startswith("WebKitWebProces"):
                    self.seen[member] = now
                elif name.startswith("WebKitNetworkPr") and self.network != self.network:
                    self.network = now
            time.sleep(0.005)

    def stop(self):
        self.running = False
        self.thread.join()
        return sorted(self.seen.values()), self.network


def one_start(kind, args, panel, home, linger=0.0, with_size=False):
    """The moments of one start, seconds after the process was started, and with `with_size`
    the size of the program's window (`window_size`); the process runs on for `linger` seconds
    after the panel's first paint. The bare window opens at `args.window_size`."""
    env = dict(os.environ, HOME=home, TMPDIR=home)
    panel.drain()
    panel.requests.clear()
    started = time.monotonic()
    if kind == "bare":
        window = day.BareWindow(os.path.abspath(args.bare), env, f"http://127.0.0.1:{args.admin_port}",
                                args.window_size)
    else:
        window = day.Program(os.path.abspath(day.programs(args)[kind]), env)
    watch = ProcessWatch(window.process.pid)
    try:
        ready = panel.ready("/calendar", timeout=60)
        size = window.window_size() if with_size else None
        time.sleep(linger)
    finally:
        web_processes, network = watch.stop()
        end_process(window.process)
    requests = [(when, path) for when, method, path in panel.requests if method == "GET"]
    probes = 0 if kind == "bare" else 1
    pages = [when for when, path in requests if not path.startswith(("/vendor/", "/api/"))]
    moments = {"first_web_process": web_processes[0] if web_processes else float("nan"),
               "network_process": network,
               "first_request": requests[0][0] if requests else float("nan"),
               # The program asks for the panel's root twice: the probe, then the page itself.
               "navigation": pages[probes] if len(pages) > probes else float("nan"),
               "panel_process": web_processes[-1] if web_processes else float("nan"),
               "static_files": next((when for when, path in requests if path.startswith("/vendor/")), float("nan")),
               "ready": ready}
    result = {key: when - started for key, when in moments.items()}
    if os.environ.get("TRESSIO_START_TRACE"):
        print(f"  {kind}: {len(web_processes)} web processes at", [f"{w - started:.2f}" for w in web_processes],
              {key: f"{value:.2f}" for key, value in result.items()}, file=sys.stderr)
    result["window_size"] = size
    return result


def kinds(args):
    return (*day.programs(args), "bare")


def measure(args, panel):
    """{(kind, cache): [moments of each run]}."""
    every = kinds(args)
    results = {(kind, cache): [] for kind in every for cache in CACHES}
    warm_homes = {kind: tempfile.mkdtemp(prefix=f"tressio-start-{kind}-") for kind in every}
    try:
        # Fills each warm home's cache once, unmeasured; the program first, whose window's size
        # the bare window then opens at.
        for kind in every:
            # The engine writes its disk cache a moment after a load: the process lingers.
            started = one_start(kind, args, panel, warm_homes[kind], linger=5, with_size=kind == "program")
            if kind == "program":
                args.window_size = started["window_size"]
            time.sleep(0.5)
        for _ in range(args.runs):
            for cache in CACHES:
                for kind in every:
                    home = warm_homes[kind] if cache == "warm" else tempfile.mkdtemp(prefix="tressio-start-")
                    try:
                        results[(kind, cache)].append(one_start(kind, args, panel, home))
                    finally:
                        if cache == "cold":
                            shutil.rmtree(home, ignore_errors=True)
                    time.sleep(0.5)
    finally:
        for home in warm_homes.values():
            shutil.rmtree(home, ignore_errors=True)
    return results


def median(runs, key):
    values = [run[key] for run in runs if run[key] == run[key]]
    return statistics.median(values) if values else float("nan")


def paired_ratios(results, kind, cache):
    """Each run's time to panel ready over the bare window's in the same round, sorted. A round
    runs every kind back to back, so a spell of load on the machine weighs on both sides of a
    ratio alike, where it would move one median and not the other."""
    pairs = zip(results[(kind, cache)], results[("bare", cache)])
    return sorted(mine["ready"] / bare["ready"] for mine, bare in pairs
                  if mine["ready"] == mine["ready"] and bare["ready"] == bare["ready"])


def rows(results, kind="program"):
    """[(cache, median of kind, bare median, median of the paired ratios, its middle half as
    (first quartile, third quartile))] of start to panel ready."""
    table = []
    for cache in CACHES:
        ratios = paired_ratios(results, kind, cache)
        middle = tuple(statistics.quantiles(ratios, n=4)[::2]) if len(ratios) > 1 else (float("nan"),) * 2
        table.append((cache, median(results[(kind, cache)], "ready"), median(results[("bare", cache)], "ready"),
                      statistics.median(ratios) if ratios else float("nan"), middle))
    return table


def print_tables(results, runs, out=sys.stdout):
    shown = sorted({kind for kind, _ in results}, key=lambda kind: (kind == "bare", kind != "program", kind))
    print(f"{'start to panel ready (median of ' + str(runs) + ')':42} {'program':>10} {'bare window':>12} "
          f"{'ratio':>7} {'middle half':>12}", file=out)
    for kind in shown[:-1]:
        for cache, mine, bare, ratio, (low, high) in rows(results, kind):
            label = ("" if kind == "program" else kind + ", ") + "HTTP cache " + cache
            print(f"{'  ' + label:42} {mine:9.2f}s {bare:11.2f}s {ratio:7.2f} {low:6.2f}–{high:.2f}", file=out)
    print("  (ratio: the median of each run's time over the bare window's in the same round; middle half:"
          " its quartiles)", file=out)
    print(f"\n{'where the time goes (median, s after start)':42} " +
          " ".join(f"{kind[:8] + ' ' + cache:>13}" for cache in CACHES for kind in shown), file=out)
    for key, label in MOMENTS:
        print(f"{'  ' + label:42} " + " ".join(f"{median(results[(kind, cache)], key):13.2f}"
                                             for cache in CACHES for kind in shown), file=out)


def run(args):
    """Builds the panel, serves it on the admin port and measures; the results."""
    folder = day.build_panel(args.out)
    hold = PortHold(args.admin_port)  # the tests' panel port: take turns with test runs
    try:
        panel = day.Panel(os.path.realpath(folder), args.admin_port)
        try:
            return measure(args, panel)
        finally:
            panel.close()
    finally:
        hold.release()


def arguments(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, help="the program, built with the panel on --admin-port")
    parser.add_argument("--bare", required=True, help="tressio-bare-window")
    parser.add_argument("--out", required=True, help="where the panel is built")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=BINARY",
                        help="another build of the program, measured in the same alternation")
    parser.add_argument("--admin-port", type=int, default=47810)
    return parser.parse_args(argv)


def main():
    args = arguments()
    in_session(sys.argv)
    print_tables(run(args), args.runs)


if __name__ == "__main__":
    main()
