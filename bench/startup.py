#!/usr/bin/python3
"""Whole-program benchmark: the real binary against a bare WebKitGTK window (MiniBrowser).

Both load the same launch page, the program from its embedded table, MiniBrowser from a
loopback server, and runs alternate between the two. Each run measures:
  - start to the launch page's first probe request at the panel's address;
  - start to the offline view on screen, with every candidate refused;
  - proportional set size (PSS) of the whole process tree once the view has settled;
  - PSS and CPU time used after the window has been hidden for a minute, and in runs of
    their own the CPU time over a longer hidden spell (5 minutes: the engine's own memory
    watch looks every 30 s in the bare window, which a minute barely sees).
Runs inside its own Xvfb and D-Bus session (tests/run-in-session). As a program,
prints its own table; bench/report.py puts it together with the hot paths.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from memory import tree_cpu_seconds, tree_pss_by_process, tree_pss_kib  # noqa: E402
from tressio_e2e import PortHold, SilentPanel, colour_histogram, request_close  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
BADGE_FILL = "#FEF3C7"
SETTLE_SECONDS = 5

# (key, label, unit) of each whole-program measure.
MEASURES = (
    ("first_probe", "start to first request", "s"),
    ("offline", "start to offline view", "s"),
    ("pss_settled", "PSS of process tree, settled", "MiB"),
    ("pss_hidden", "PSS of process tree, hidden", "MiB"),
    ("cpu_hidden", "CPU time while hidden", "s"),
    ("cpu_hidden_long", "CPU time while hidden, long", "s"),
)


def serve_page(directory):
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            name = {"/": "index.html"}.get(self.path, self.path.lstrip("/"))
            path = os.path.join(directory, name)
            if not os.path.isfile(path):
                self.send_error(404)
                return
            data = open(path, "rb").read()
            self.send_response(200)
            self.send_header("Content-Type", "image/svg+xml" if name.endswith(".svg") else "text/html")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def offline_view_shown():
    return BADGE_FILL in colour_histogram()


def window_fields(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    return dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)


def largest_window(pid):
    ids = subprocess.run(["xdotool", "search", "--pid", str(pid)], capture_output=True, text=True).stdout.split()

    def area(window):
        fields = window_fields(window)
        return int(fields.get("Width", 0)) * int(fields.get("Height", 0))

    return max(ids, key=area) if ids else None


def window_size(window):
    """"WIDTHxHEIGHT" of an X window."""
    fields = window_fields(window)
    return f"{fields['Width']}x{fields['Height']}"


def hide(kind, pid):
    """The program hides its window when asked to close it; MiniBrowser would quit, so its
    window is unmapped instead."""
    window = largest_window(pid)
    if kind == "program":
        request_close(window)
    else:
        subprocess.run(["xdotool", "windowunmap", window], check=True)


def one_run(kind, command, env, probe_port, hidden_seconds, long_hidden_seconds, detail):
    """One start of `kind`; with `long_hidden_seconds` (0: none) the hidden spell goes on that
    long in all, and its CPU time is the long row's."""
    probe = SilentPanel(probe_port, hang_up=True)  # a refused-like failure: the page moves on
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = started + 30
        while not offline_view_shown():
            if time.monotonic() > deadline:
                raise RuntimeError(f"{command[0]}: no offline view within 30 s")
            time.sleep(0.02)
        result = {"offline": time.monotonic() - started,
                  "first_probe": (probe.accepted[0] - started) if probe.accepted else float("nan")}
        time.sleep(SETTLE_SECONDS)
        result["pss_settled"] = tree_pss_kib(process.pid) / 1024
        if detail:
            print(f"  {kind} settled:", {name: f"{kib / 1024:.1f}" for name, kib in
                                         tree_pss_by_process(process.pid).items()}, file=sys.stderr)
        hide(kind, process.pid)
        cpu_before = tree_cpu_seconds(process.pid)
        time.sleep(hidden_seconds)
        result["cpu_hidden"] = tree_cpu_seconds(process.pid) - cpu_before
        result["pss_hidden"] = tree_pss_kib(process.pid) / 1024
        if detail:
            print(f"  {kind} hidden: ", {name: f"{kib / 1024:.1f}" for name, kib in
                                         tree_pss_by_process(process.pid).items()}, file=sys.stderr)
        if long_hidden_seconds > hidden_seconds:
            time.sleep(long_hidden_seconds - hidden_seconds)
            result["cpu_hidden_long"] = tree_cpu_seconds(process.pid) - cpu_before
            if detail:
                print(f"  {kind} CPU over {long_hidden_seconds:g} s hidden: {result['cpu_hidden_long']:.2f} s",
                      file=sys.stderr)
        return result
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        probe.close()
        time.sleep(0.3)


def measure(binary, runs, admin_port, hidden_seconds, detail=False, long_hidden_seconds=0, long_runs=0):
    """{"program": [run, ...], "bare": [run, ...]}, each run a dict keyed as MEASURES; after the
    `runs` runs of each, `long_runs` more hold their hidden spell for `long_hidden_seconds` and
    give only the long row."""
    # The probe port is the tests' panel port: take turns on it with test runs.
    hold = PortHold(admin_port)
    binary = os.path.abspath(binary)
    build_dir = os.path.dirname(binary)
    page_dir = tempfile.mkdtemp(prefix="tressio-bench-page-")
    os.symlink(os.path.join(build_dir, "ui", "index.html"), os.path.join(page_dir, "index.html"))
    os.symlink(os.path.join(HERE, "..", "ui", "logo.svg"), os.path.join(page_dir, "logo.svg"))
    page_server = serve_page(page_dir)
    page_url = f"http://127.0.0.1:{page_server.server_address[1]}/"

    results = {"program": [], "bare": []}

    def start(kind, long_spell):
        home = tempfile.mkdtemp(prefix="tressio-bench-home-")
        env = dict(os.environ, HOME=home, TMPDIR=home)
        command = [binary] if kind == "program" else [MINIBROWSER, page_url]
        try:
            return one_run(kind, command, env, admin_port, hidden_seconds, long_spell, detail)
        finally:
            subprocess.run(["rm", "-rf", home])

    try:
        for _ in range(runs):
            for kind in ("program", "bare"):
                results[kind].append(start(kind, 0))
        # Apart, and after: a start that follows minutes of an idle machine is slower (its
        # processor has clocked down), and would weigh on the start rows.
        for _ in range(long_runs if long_hidden_seconds > hidden_seconds else 0):
            for kind in ("program", "bare"):
                results[kind].append({"cpu_hidden_long": start(kind, long_hidden_seconds)["cpu_hidden_long"]})
    finally:
        page_server.shutdown()
        hold.release()
    return results


def medians(results, long_hidden_seconds=0):
    """[(label, unit, program median, bare median, ratio)] in the order of MEASURES, of the
    measures that were taken."""
    rows = []
    for key, label, unit in MEASURES:
        if not any(key in run for run in results["program"]):
            continue
        program = statistics.median(run[key] for run in results["program"] if key in run)
        bare = statistics.median(run[key] for run in results["bare"] if key in run)
        if key == "cpu_hidden_long":
            label = long_label(long_hidden_seconds)
        rows.append((label, unit, program, bare, program / bare if bare else float("nan")))
    return rows


def add_long_hidden_arguments(parser):
    parser.add_argument("--long-hidden-seconds", type=float, default=300,
                        help="the long hidden spell, in all (0: none)")
    parser.add_argument("--long-hidden-runs", type=int, default=3, help="how many more runs of each hold it")


def long_label(seconds):
    return f"CPU time while hidden, {seconds / 60:g} min"


def in_session(argv):
    """Re-runs this command inside a private Xvfb and D-Bus session unless already in one."""
    if os.environ.get("TRESSIO_BENCH_IN_SESSION"):
        return
    runner = os.path.join(HERE, "..", "tests", "run-in-session")
    env = dict(os.environ, TRESSIO_BENCH_IN_SESSION="1")
    sys.exit(subprocess.call([runner, sys.executable, *argv], env=env))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--hidden-seconds", type=float, default=60)
    add_long_hidden_arguments(parser)
    parser.add_argument("--admin-port", type=int, default=47810)
    parser.add_argument("--detail", action="store_true", help="PSS of each process, on stderr")
    args = parser.parse_args()
    in_session(sys.argv)

    results = measure(args.binary, args.runs, args.admin_port, args.hidden_seconds, args.detail,
                      args.long_hidden_seconds, args.long_hidden_runs)
    print(f"{'measure':34} {'program':>10} {'bare WebKit':>12} {'ratio':>7}")
    for label, unit, program, bare, ratio in medians(results, args.long_hidden_seconds):
        print(f"{label:34} {program:9.3f}{unit[0]} {bare:11.3f}{unit[0]} {ratio:7.2f}")


if __name__ == "__main__":
    main()
