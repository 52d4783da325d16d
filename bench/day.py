#!/usr/bin/python3
"""A compressed day at the front desk: the program and a bare WebKitGTK window, one after
the other, through the same day on a stand-in admin panel (bench/panel: a calendar library
and an admin theme, built from npm at bench time).

The day: section changes through the shortcuts (a page load each), the window hidden and
shown again, notifications of new bookings, the network dropping twice (the program shows
the saved day, then the panel again), and idle spells while hidden. The process tree's PSS
is sampled after every step. Also measured: start to "panel ready" (the panel's first
paint reported back), the launch page included for the program, the panel loaded directly
for the bare window.

Writes day.csv and day.png to --out and prints one table.
"""

import argparse
import csv
import json
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from dbus_standins import StandIn  # noqa: E402
from memory import tree_pss_by_process  # noqa: E402
from tressio_e2e import PortHold, end_process, request_close  # noqa: E402
from startup import in_session, largest_window, window_size  # noqa: E402

# The shortcuts and the routes they open, in the order the day cycles through them.
SECTIONS = (("ctrl+1", "/calendar"), ("ctrl+f", "/clients"), ("ctrl+2", "/cash"),
            ("ctrl+t", "/calendar/today"), ("ctrl+1", "/calendar"), ("ctrl+n", "/calendar/new"))
WARM_CHANGES = 100  # growth is judged from here on, once caches and the engine have warmed up


def read(path):
    with open(path, "rb") as file:
        return file.read()


class PanelUnavailable(RuntimeError):
    """npm could not install the panel's packages; the message is npm's own."""

    NETWORK_ERRORS = ("ENOTFOUND", "EAI_AGAIN", "ECONNREFUSED", "ECONNRESET", "ETIMEDOUT", "ENETUNREACH")

    def is_network_failure(self):
        return any(code in str(self) for code in self.NETWORK_ERRORS)


def build_panel(out):
    """bench/panel's page with its npm packages installed beside it; returns the folder."""
    panel = os.path.join(out, "panel")
    os.makedirs(panel, exist_ok=True)
    lock = os.path.join(HERE, "panel", "package-lock.json")
    stamp = os.path.join(panel, "node_modules", ".installed-lock")
    if not (os.path.exists(stamp) and read(stamp) == read(lock)):
        for name in ("package.json", "package-lock.json"):
            shutil.copy(os.path.join(HERE, "panel", name), panel)
        installed = subprocess.run(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund", "--loglevel=error"],
                                   cwd=panel, capture_output=True, text=True)
        if installed.returncode != 0:
            raise PanelUnavailable(installed.stderr.strip() or installed.stdout.strip())
        shutil.copy(lock, stamp)
    shutil.copy(os.path.join(HERE, "panel", "index.html"), panel)
    return panel


class Panel:
    """The stand-in panel on the admin port: the page for every section, the npm packages
    under /vendor/, a count of new bookings that the page polls, and its reports."""

    def __init__(self, folder, port):
        self.folder, self.port = folder, port
        self.reports = queue.Queue()
        self.requests = []  # (monotonic time, method, path) of every request, in order
        self.bookings = 0
        self.server = None
        self.up()

    def up(self):
        panel = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            # As a real panel's server does (nginx's tcp_nodelay, Node's default): a response's
            # headers and body are two writes, and on a connection kept alive from an earlier
            # request Nagle's algorithm held the body until the client's delayed ACK, 40 ms.
            disable_nagle_algorithm = True

            def log_message(self, *args):
                pass

            def send(self, body, content_type, cache=False):
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "max-age=3600" if cache else "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                panel.requests.append((time.monotonic(), self.command, self.path))
                path = self.path.split("?", 1)[0]
                if path.startswith("/vendor/"):
                    file = os.path.realpath(os.path.join(panel.folder, "node_modules", path[len("/vendor/"):]))
                    if not file.startswith(panel.folder) or not os.path.isfile(file):
                        self.send_error(404)
                        return
                    kind = "text/css" if file.endswith(".css") else "text/javascript"
                    self.send(read(file), kind, cache=True)
                elif path == "/api/updates":
                    self.send(json.dumps({"count": panel.bookings}).encode(), "application/json")
                else:
                    self.send(read(os.path.join(panel.folder, "index.html")), "text/html; charset=utf-8")

            def do_HEAD(self):
                self.do_GET()

            def do_POST(self):
                panel.requests.append((time.monotonic(), self.command, self.path))
                length = int(self.headers.get("Content-Length", 0))
                body = self.rfile.read(length)
                try:
                    panel.reports.put((time.monotonic(), json.loads(body)))
                except ValueError:
                    pass
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()

        ThreadingHTTPServer.allow_reuse_address = True
        ThreadingHTTPServer.daemon_threads = True
        self.server = ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def down(self):
        """The line outside fails: the port refuses connections."""
        self.server.shutdown()
        self.server.server_close()
        self.server = None

    def ready(self, route=None, timeout=30.0):
        """The time of the next report that a page of `route` (any, if None) is painted."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                when, report = self.reports.get(timeout=max(0.05, deadline - time.monotonic()))
            except queue.Empty:
                raise RuntimeError(f"no panel page {route or ''} within {timeout} s")
            if "ready" in report and (route is None or report["ready"] == route):
                return when

    def drain(self):
        while not self.reports.empty():
            self.reports.get_nowait()

    def close(self):
        if self.server:
            self.down()


class Program:
    def __init__(self, binary, env):
        self.process = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = None

    def go(self, key, _route):
        subprocess.run(["xdotool", "key", key], check=True)

    def hide(self):
        self.window = self.window or largest_window(self.process.pid)
        request_close(self.window)

    def reload_panel(self, key, route):
        self.go(key, route)  # the launch page's own navigation takes the shortcut

    def window_size(self):
        """"WIDTHxHEIGHT" of the program's window: the bare window opens at the same size, so
        both lay out and paint the same pixels."""
        return window_size(largest_window(self.process.pid))


class BareWindow:
    def __init__(self, binary, env, origin, size):
        self.origin = origin
        self.process = subprocess.Popen([binary, origin + "/calendar", size], env=env, stdin=subprocess.PIPE,
                                        text=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def go(self, _key, route):
        self.command("show")
        self.command("route " + route)

    def hide(self):
        self.command("hide")

    def reload_panel(self, _key, route):
        # The engine's error page has no way back to the panel: load the section again.
        self.command("show")
        self.command("load " + self.origin + route)


def pss_parts(pid):
    """PSS in MiB of the whole tree, then of its web processes, its network process and the rest
    (the window's own process and its helpers)."""
    by_name = {name: kib / 1024 for name, kib in tree_pss_by_process(pid).items()}
    web = sum(mib for name, mib in by_name.items() if name.startswith("WebKitWebProces"))
    network = sum(mib for name, mib in by_name.items() if name.startswith("WebKitNetworkPr"))
    total = sum(by_name.values())
    return round(total, 2), round(web, 2), round(network, 2), round(total - web - network, 2)


def run_day(kind, window, panel, changes, samples, idle_seconds):
    """Drives one window through the day; appends (kind, seconds, changes, MiB of the tree, of
    the web, network and other processes) to samples. Returns the seconds from each shortcut
    (outside the outages) to the section's first paint."""
    started = time.monotonic()
    pid = window.process.pid

    def sample(done):
        samples.append((kind, round(time.monotonic() - started, 2), done, *pss_parts(pid)))

    outages = {changes * 3 // 10, changes * 7 // 10}
    idles = {changes // 5, changes // 2, changes * 4 // 5}
    sample(0)
    done = 0
    latencies = []
    while done < changes:
        key, route = SECTIONS[done % len(SECTIONS)]
        if done % 5 == 4:
            window.hide()
            time.sleep(0.3)
        if done in idles:
            window.hide()
            time.sleep(idle_seconds)
            sample(done)
        if done % 5 == 2:
            panel.bookings += 1  # the page's next poll shows it as a notification
        if done in outages:
            panel.down()
            panel.drain()
            window.go(key, route)
            time.sleep(6)  # the program shows the saved day; the bare window its error page
            sample(done)
            panel.up()
            panel.drain()
            window.reload_panel(key, route)
            panel.ready(route)
        else:
            panel.drain()
            asked = time.monotonic()
            window.go(key, route)
            latencies.append(panel.ready(route) - asked)
        if os.environ.get("TRESSIO_DAY_TRACE"):
            print(f"  {kind}: {done} {route}", file=sys.stderr)
        done += 1
        sample(done)
        time.sleep(0.15)
    return latencies


def programs(args):
    """{kind: binary} of the program and of the variants measured beside it."""
    found = {"program": args.binary}
    for variant in args.variant:
        name, _, binary = variant.partition("=")
        found[name] = binary
    return found


def one_kind(kind, args, panel, samples, size):
    """The time to the first "panel ready", the median section change and the window's size;
    `size` is the size the bare window opens at."""
    home = tempfile.mkdtemp(prefix="tressio-day-home-")
    env = dict(os.environ, HOME=home, TMPDIR=home)
    panel.drain()
    panel.bookings = 0
    started = time.monotonic()
    if kind == "bare":
        window = BareWindow(os.path.abspath(args.bare), env, f"http://127.0.0.1:{args.admin_port}", size)
    else:
        window = Program(os.path.abspath(programs(args)[kind]), env)
    try:
        first_ready = panel.ready("/calendar", timeout=60) - started
        time.sleep(2)
        size = size if kind == "bare" else window.window_size()
        latencies = run_day(kind, window, panel, args.changes, samples, args.idle_seconds)
        return first_ready, statistics.median(latencies) if latencies else float("nan"), size
    finally:
        end_process(window.process)
        shutil.rmtree(home, ignore_errors=True)


def growth_per_100(points):
    """Least-squares slope of PSS over section changes, per 100 changes, from WARM_CHANGES on."""
    points = [(c, m) for c, m in points if c >= WARM_CHANGES]
    if len(points) < 2:
        return float("nan")
    mean_c = statistics.fmean(c for c, _ in points)
    mean_m = statistics.fmean(m for _, m in points)
    spread = sum((c - mean_c) ** 2 for c, _ in points)
    return 100 * sum((c - mean_c) * (m - mean_m) for c, m in points) / spread if spread else float("nan")


def summary(samples, kind):
    mine = [s for s in samples if s[0] == kind]
    return {"start": mine[0][3], "end": mine[-1][3], "peak": max(s[3] for s in mine),
            "growth": growth_per_100([(s[2], s[3]) for s in mine]),
            "end_web": mine[-1][4], "end_network": mine[-1][5], "end_ui": mine[-1][6],
            "growth_web": growth_per_100([(s[2], s[4]) for s in mine])}


def plot(samples, path, changes):
    width, height, left, bottom, top = 760, 420, 60, 40, 20
    peak = max(s[3] for s in samples) * 1.1

    def xy(done, mib):
        return (left + done / changes * (width - left - 20), height - bottom - mib / peak * (height - bottom - top))

    draw = ["-stroke", "#888888", "-draw", f"line {left},{height - bottom} {width - 20},{height - bottom}",
            "-draw", f"line {left},{top} {left},{height - bottom}", "-stroke", "none", "-fill", "black",
            "-draw", f"text {width // 2 - 60},{height - 8} 'section changes ({changes})'",
            "-draw", f"text 4,{top + 10} '{peak:.0f} MiB'", "-draw", f"text 4,{height - bottom} '0'"]
    kinds = [kind for kind in dict.fromkeys(s[0] for s in samples) if kind != "bare"] + ["bare"]
    colours = ["#15803D", "#1D4ED8", "#A16207", "#7E22CE"]
    for index, kind in enumerate(kinds):
        colour = "#B91C1C" if kind == "bare" else colours[index % len(colours)]
        points = " ".join("%.1f,%.1f" % xy(s[2], s[3]) for s in samples if s[0] == kind)
        if points:
            draw += ["-stroke", colour, "-fill", "none", "-draw", f"polyline {points}", "-stroke", "none",
                     "-fill", colour, "-draw", f"text {left + 20 + index * 170},{top + 14} '{kind} PSS'"]
    subprocess.run(["convert", "-size", f"{width}x{height}", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "13",
                    *draw, path], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, help="the program, built with the panel on --admin-port")
    parser.add_argument("--bare", required=True, help="tressio-bare-window")
    parser.add_argument("--out", required=True)
    parser.add_argument("--changes", type=int, default=500)
    parser.add_argument("--idle-seconds", type=float, default=20)
    parser.add_argument("--admin-port", type=int, default=47810)
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=BINARY",
                        help="another build of the program, through the same day after it")
    args = parser.parse_args()
    in_session(sys.argv)

    os.makedirs(args.out, exist_ok=True)
    folder = build_panel(args.out)
    hold = PortHold(args.admin_port)
    samples, first_ready, change, size = [], {}, {}, None
    try:
        panel = Panel(os.path.realpath(folder), args.admin_port)
        try:
            with StandIn("notifications"):
                for kind in (*programs(args), "bare"):  # the program first: the bare window takes its size
                    first_ready[kind], change[kind], size = one_kind(kind, args, panel, samples, size)
        finally:
            panel.close()
    finally:
        hold.release()

    with open(os.path.join(args.out, "day.csv"), "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["kind", "seconds", "section_changes", "pss_mib", "web_mib", "network_mib", "ui_mib"])
        writer.writerows(samples)
    plot(samples, os.path.join(args.out, "day.png"), args.changes)

    for kind in programs(args):
        print_table(kind, args.changes, samples, first_ready, change)


def print_table(kind, changes, samples, first_ready, change):
    program, bare = summary(samples, kind), summary(samples, "bare")
    rows = [("start to panel ready", "s", first_ready[kind], first_ready["bare"]),
            ("section change, shortcut to paint (median)", "s", change[kind], change["bare"]),
            ("PSS after the first panel page", "MiB", program["start"], bare["start"]),
            ("PSS at the end of the day", "MiB", program["end"], bare["end"]),
            ("PSS peak", "MiB", program["peak"], bare["peak"]),
            (f"growth per 100 changes (from {WARM_CHANGES})", "MiB", program["growth"], bare["growth"]),
            ("  of it, the web process", "MiB", program["growth_web"], bare["growth_web"]),
            ("end of day: web process", "MiB", program["end_web"], bare["end_web"]),
            ("end of day: network process", "MiB", program["end_network"], bare["end_network"]),
            ("end of day: window's process", "MiB", program["end_ui"], bare["end_ui"])]
    print(f"whole day ({changes} section changes)    {kind:>10} {'bare window':>12} {'ratio':>7}")
    for label, unit, mine, theirs in rows:
        ratio = mine / theirs if theirs and theirs > 0 else float("nan")
        print(f"{label:38} {mine:9.2f}{unit[0]} {theirs:11.2f}{unit[0]} {ratio:7.2f}")


if __name__ == "__main__":
    main()
