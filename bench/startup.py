#!/usr/bin/python3
"""Whole-program benchmark: the real binary against a bare WebKitGTK window.

Both load the same launch page, the program from its embedded table, MiniBrowser from a
loopback server. Reported as medians over several runs, and as ratios program/bare:
  - start to the launch page's first probe request at the panel's address;
  - start to the offline view on screen, with every candidate refused;
  - resident memory of the whole process tree once the offline view shows.
Runs inside its own Xvfb and D-Bus session (tests/run-in-session).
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from tressio_e2e import PortHold, SilentPanel  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
BADGE_FILL = "#FEF3C7"


def tree_rss_kib(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    total, stack = 0, [pid]
    while stack:
        current = stack.pop()
        stack.extend(children.get(current, []))
        try:
            with open(f"/proc/{current}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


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
    histogram = subprocess.run(["import", "-window", "root", "-depth", "8", "-format", "%c", "histogram:info:-"],
                               capture_output=True, text=True).stdout.upper()
    return BADGE_FILL in histogram


def one_run(command, env, probe_port):
    probe = SilentPanel(probe_port, hang_up=True)  # a refused-like failure: the page moves on
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = started + 30
        while not offline_view_shown():
            if time.monotonic() > deadline:
                raise RuntimeError(f"{command[0]}: no offline view within 30 s")
            time.sleep(0.02)
        offline = time.monotonic() - started
        first_probe = (probe.accepted[0] - started) if probe.accepted else float("nan")
        rss = tree_rss_kib(process.pid)
        return first_probe, offline, rss
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        probe.close()
        time.sleep(0.3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--admin-port", type=int, default=47810)
    args = parser.parse_args()

    if not os.environ.get("TRESSIO_BENCH_IN_SESSION"):
        runner = os.path.join(HERE, "..", "tests", "run-in-session")
        env = dict(os.environ, TRESSIO_BENCH_IN_SESSION="1")
        sys.exit(subprocess.call([runner, sys.executable, *sys.argv], env=env))

    # The probe port is the tests' panel port: take turns on it with test runs.
    PortHold(args.admin_port)  # held until the process ends

    args.binary = os.path.abspath(args.binary)
    build_dir = os.path.dirname(args.binary)
    page_dir = tempfile.mkdtemp(prefix="tressio-bench-page-")
    os.symlink(os.path.join(build_dir, "ui", "index.html"), os.path.join(page_dir, "index.html"))
    os.symlink(os.path.join(HERE, "..", "ui", "logo.svg"), os.path.join(page_dir, "logo.svg"))
    page_server = serve_page(page_dir)
    page_url = f"http://127.0.0.1:{page_server.server_address[1]}/"

    results = {"program": [], "bare": []}
    for run in range(args.runs):
        for kind in ("program", "bare"):
            home = tempfile.mkdtemp(prefix="tressio-bench-home-")
            env = dict(os.environ, HOME=home, TMPDIR=home)
            command = [args.binary] if kind == "program" else [MINIBROWSER, page_url]
            results[kind].append(one_run(command, env, args.admin_port))
            subprocess.run(["rm", "-rf", home])

    def median(kind, index):
        return statistics.median(run[index] for run in results[kind])

    print(f"{'measure':34} {'program':>10} {'bare WebKit':>12} {'ratio':>7}")
    for index, name, unit in ((0, "start to first probe", "s"), (1, "start to offline view", "s"),
                              (2, "resident memory of process tree", "MiB")):
        program, bare = median("program", index), median("bare", index)
        if unit == "MiB":
            program, bare = program / 1024, bare / 1024
        print(f"{name:34} {program:9.3f}{unit[0]} {bare:11.3f}{unit[0]} {program / bare:7.2f}")


if __name__ == "__main__":
    main()
