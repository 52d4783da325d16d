"""Runs the real tressio-desktop binary for whole-program tests.

Each App gets a fresh HOME, TMPDIR and XDG runtime directory, so the log, the snapshot
and the web view's storage are private to the test. PanelServer stands in for the admin
panel on a loopback port; its pages report back to it through POST /report.
"""

import errno
import fcntl
import json
import os
import queue
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
from contextlib import closing
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from Xlib import X, XK, protocol
from Xlib.display import Display

BINARY = os.environ.get("TRESSIO_BINARY", "build-test/tressio-desktop")
ADMIN_URL = os.environ.get("TRESSIO_ADMIN_URL", "http://127.0.0.1:47810")
ADMIN_PORT = urllib.parse.urlsplit(ADMIN_URL).port or 80


def wait_until(predicate, timeout=15.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


class PortHold:
    """A turn on a fixed loopback port that test runs side by side (ctest -j, two
    checkouts) share: an exclusive lock on a file named after the port. The port belongs
    to the machine, so the file lies in /tmp whatever TMPDIR says.

    Holders in one process share the one lock (a second open of the file would wait for
    the first forever), and the file is closed when the last of them is released."""

    _held = {}  # port -> [lock file, holders]
    _guard = threading.Lock()

    def __init__(self, port, timeout=300.0):
        self.port = port
        with self._guard:
            held = self._held.get(port)
            if held:
                held[1] += 1
                self._released = False
                return
        lock = open(f"/tmp/tressio-e2e-port-{port}.lock", "w")

        def taken():
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return True
            except BlockingIOError:
                return False
        try:
            wait_until(taken, timeout, interval=0.1, what=f"port {port} to be free of other test runs")
        except BaseException:
            lock.close()
            raise
        with self._guard:
            self._held[port] = [lock, 1]
        self._released = False

    def release(self):
        with self._guard:
            if self._released:
                return
            self._released = True
            held = self._held[self.port]
            held[1] -= 1
            if held[1] == 0:
                del self._held[self.port]
                held[0].close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()


def bound(bind, port, timeout=120.0):
    """Runs bind() until the fixed port is free. Something that holds no turn on it (an
    older checkout's tests) may have it for a while: that is waited for like a turn."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return bind()
        except OSError as error:
            if error.errno != errno.EADDRINUSE or not port or time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def panel_port_closed():
    """A turn on the panel's port with nothing listening on it: the launch page finds no
    panel and ends on its offline view. Use as a context manager, or release() it."""
    return PortHold(ADMIN_PORT)


def end_process(process, timeout=10):
    """Asks a child process to end (SIGTERM), and kills it if it does not in time."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class PanelServer:
    """A loopback HTTP server. `pages` maps a path to (status, content type, body).

    The panel's port is fixed, so runs of the tests side by side (ctest -j, two checkouts)
    take turns on it: a server on that port holds a lock file until it is closed."""

    def __init__(self, port=0, host="127.0.0.1"):
        self.port_hold = PortHold(port) if port == ADMIN_PORT else None
        try:
            self._serve(port, host)
        except BaseException:
            # The port may be taken by something that holds no turn on it: give the
            # turn back, or this process would wait on itself at the next one.
            if self.port_hold:
                self.port_hold.release()
            raise

    def _serve(self, port, host):
        self.pages = {}
        self.page_extras = {}  # path -> (extra headers, seconds to wait before answering)
        self.reports = queue.Queue()
        self.requests = []
        self.request_headers = []  # (path, {lower-case name: value}) of each GET
        owner = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                owner.requests.append(self.path)
                owner.request_headers.append((self.path, {name.lower(): value for name, value in self.headers.items()}))
                path = urllib.parse.urlsplit(self.path).path
                status, content_type, body = owner.pages.get(path, (404, "text/plain", "not found"))
                headers, delay = owner.page_extras.get(path, ({}, 0))
                if delay:
                    time.sleep(delay)
                data = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length).decode()
                try:
                    owner.reports.put(json.loads(body))
                except ValueError:
                    owner.reports.put(body)
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

        ThreadingHTTPServer.allow_reuse_address = True
        self.httpd = bound(lambda: ThreadingHTTPServer((host, port), Handler), port)
        self.port = self.httpd.server_address[1]
        self.url = f"http://{host}:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def page(self, path, body, status=200, content_type="text/html; charset=utf-8", headers=None, delay=0):
        self.pages[path] = (status, content_type, body)
        self.page_extras[path] = (headers or {}, delay)

    def next_report(self, timeout=20.0):
        try:
            return self.reports.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no report from the page") from None

    def go_down(self):
        """Stops answering: the port refuses connections, as an unreachable panel does. The
        port stays this test's until close()."""
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None

    def close(self):
        self.go_down()
        if self.port_hold:
            self.port_hold.release()
            self.port_hold = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class SilentPanel:
    """The panel's port accepting connections and never answering, as a panel that hangs.
    Records, for each connection that carried a request, when the request arrived and
    when the client gave up and closed it (monotonic clock). With hang_up, each connection
    is closed at once instead, a failure the page moves on from without waiting."""

    def __init__(self, port=ADMIN_PORT, hang_up=False):
        self.port_hold = PortHold(port)
        try:
            self.sock = socket.socket()
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            bound(lambda: self.sock.bind(("127.0.0.1", port)), port)
            self.sock.listen(16)
        except BaseException:
            self.sock.close()
            self.port_hold.release()
            raise
        self.hang_up = hang_up
        self.accepted = []  # when each connection was accepted
        self.probes = queue.Queue()  # (request arrived, connection closed)
        self.connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.sock.accept()
            except OSError:
                return
            self.accepted.append(time.monotonic())
            if self.hang_up:
                connection.close()
                continue
            self.connections.append(connection)
            threading.Thread(target=self._hold, args=(connection,), daemon=True).start()

    def _hold(self, connection):
        arrived = None
        try:
            while True:
                data = connection.recv(4096)
                if not data:
                    break
                if arrived is None:
                    arrived = time.monotonic()
        except OSError:
            pass
        if arrived is not None:
            self.probes.put((arrived, time.monotonic()))

    def next_probe(self, timeout=20.0):
        """(request arrived, connection closed) of the next probe that was given up."""
        try:
            return self.probes.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no probe was given up") from None

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        except OSError:
            pass
        self.sock.close()
        for connection in self.connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            connection.close()
        self.port_hold.release()


def add_frame_script(src):
    """Page script that adds an iframe showing `src` once the document is parsed."""
    return f"""
document.addEventListener('DOMContentLoaded', () => {{
  const frame = document.createElement('iframe');
  frame.src = '{src}';
  document.body.appendChild(frame);
}});"""


def reporting_page(script, report_url=""):
    """An HTML page whose script can call report(value) to post JSON back."""
    return f"""<!doctype html><meta charset="utf-8"><title>panel</title>
<script>
function report(value) {{
  return fetch('{report_url}/report', {{method: 'POST', mode: 'no-cors', body: JSON.stringify(value)}});
}}
async function attempt(command, args) {{
  try {{ return {{ok: true, value: await window.tressio.invoke(command, args)}}; }}
  catch (error) {{ return {{ok: false, error: String(error)}}; }}
}}
{script}
</script>"""


def install_scheme_handler(home, scheme):
    """Makes a small program the user's default handler for `scheme:` addresses in a
    private home, the way a desktop's dialer or mail client is registered. Returns the
    file that receives one line per address handed to it; the environment the handler
    last started with is kept beside it, in the same name with ".env" added."""
    received = os.path.join(home, f"{scheme}-handler.log")
    applications = os.path.join(home, ".local/share/applications")
    os.makedirs(applications, exist_ok=True)
    os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    program = os.path.join(home, f"{scheme}-handler")
    with open(program, "w") as script:
        script.write(f'#!/bin/sh\nenv > "{received}.env"\nprintf "%s\\n" "$1" >> "{received}"\n')
    os.chmod(program, 0o755)
    desktop_id = f"tressio-test-{scheme}-handler.desktop"
    with open(os.path.join(applications, desktop_id), "w") as entry:
        entry.write(f"[Desktop Entry]\nType=Application\nName={scheme} handler\nExec={program} %u\n"
                    f"MimeType=x-scheme-handler/{scheme};\nNoDisplay=true\n")
    with open(os.path.join(home, ".config/mimeapps.list"), "a") as defaults:
        defaults.write(f"[Default Applications]\nx-scheme-handler/{scheme}={desktop_id}\n")
    return received


_READ_CLIPBOARD = """
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or "", end="")
"""


def colour_histogram(window="root", image=None):
    """The colours on screen in an X window (the whole screen by default), or in an image
    file: ImageMagick's histogram, upper case, so that "#RRGGBB" texts can be looked up."""
    source = ["convert", image] if image else ["import", "-window", window]
    return subprocess.run([*source, "-depth", "8", "-format", "%c", "histogram:info:-"],
                          capture_output=True, text=True).stdout.upper()


def web_processes(app):
    """The program's web content processes (not its network process)."""
    children = subprocess.run(["pgrep", "-P", str(app.process.pid)], capture_output=True, text=True).stdout.split()
    found = []
    for pid in children:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if b"WebKitWebProcess" in cmdline.read():
                    found.append(int(pid))
        except FileNotFoundError:
            continue
    return found


def page_text(window):
    """The text that the window's page shows, as a user would copy it: Control+A and
    Control+C in the window, then the clipboard's text."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "key", "ctrl+a", "ctrl+c"], check=True)
    return subprocess.run(["/usr/bin/python3", "-c", _READ_CLIPBOARD], capture_output=True, text=True,
                          timeout=20).stdout


def request_close(window):
    """Asks a window to close the way a window manager's close button does: a
    WM_DELETE_WINDOW message, which the program may refuse (unlike `xdotool windowclose`,
    which destroys the window)."""
    with closing(Display()) as display:
        target = display.create_resource_object("window", int(window))
        message = protocol.event.ClientMessage(
            window=target, client_type=display.intern_atom("WM_PROTOCOLS"),
            data=(32, [display.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        target.send_event(message, event_mask=X.NoEventMask)
        display.sync()


def drop_uris(window, uris, timeout=15.0):
    """Drops a URI list on the middle of a window the way a file manager does: the source
    side of the XDND protocol (version 5), from a client of our own. Returns whether the
    window accepted the drop."""
    with closing(Display()) as display:
        atom = display.intern_atom
        root = display.screen().root
        target = display.create_resource_object("window", int(window))
        source = root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
        uri_list = atom("text/uri-list")
        data = "".join(uri + "\r\n" for uri in uris).encode()

        def next_event(wanted):
            # The window may ask for the data at any time, while the pointer moves too.
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                while display.pending_events():
                    event = display.next_event()
                    if event.type == X.SelectionRequest:
                        answer(event)
                    elif wanted(event):
                        return event
                time.sleep(0.01)
            raise AssertionError("the window did not take part in the drop")

        def answer(request):
            reply_property = request.property
            if request.target == uri_list:
                request.requestor.change_property(request.property, uri_list, 8, data)
            else:
                reply_property = X.NONE
            request.requestor.send_event(protocol.event.SelectionNotify(
                time=request.time, requestor=request.requestor, selection=request.selection,
                target=request.target, property=reply_property), event_mask=X.NoEventMask)
            display.flush()

        def send(name, values):
            message = protocol.event.ClientMessage(window=target, client_type=atom(name), data=(32, values))
            target.send_event(message, event_mask=X.NoEventMask)
            display.flush()

        def message(name):
            return lambda event: event.type == X.ClientMessage and event.client_type == atom(name)

        # A server timestamp, for the selection and the drop.
        source.change_property(atom("WM_NAME"), atom("STRING"), 8, b"tressio-drop")
        stamp = next_event(lambda event: event.type == X.PropertyNotify).time
        source.set_selection_owner(atom("XdndSelection"), stamp)

        geometry = target.get_geometry()
        where = root.translate_coords(target, geometry.width // 2, geometry.height // 2)
        send("XdndEnter", [source.id, 5 << 24, uri_list, 0, 0])
        send("XdndPosition", [source.id, 0, (where.x << 16) | where.y, stamp, atom("XdndActionCopy")])
        status = next_event(message("XdndStatus"))
        if not status.data[1][1] & 1:
            send("XdndLeave", [source.id, 0, 0, 0, 0])
            return False
        send("XdndDrop", [source.id, 0, stamp, 0, 0])
        next_event(message("XdndFinished"))
        return True


class KeyGrab:
    """Another X client holding a key combination on the root window, as a desktop's own
    shortcut would: `KeyGrab("n", X.ControlMask)`. Closing the connection lets it go."""

    def __init__(self, key, modifiers):
        self.display = Display()
        keycode = self.display.keysym_to_keycode(XK.string_to_keysym(key))
        self.display.screen().root.grab_key(keycode, modifiers, False, X.GrabModeAsync, X.GrabModeAsync)
        self.display.sync()

    def close(self):
        self.display.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class WindowManager:
    """A light EWMH window manager (Openbox, stock settings) on the test's display, for
    tests of which window is active and in front. Without one, nothing is ever active."""

    def __init__(self, timeout=15.0):
        self.process = subprocess.Popen(
            ["openbox", "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.display = Display()
        try:
            wait_until(self._managing, timeout, what="the window manager")
        except AssertionError:
            self.close()
            raise

    def _managing(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the window manager ended with status {self.process.returncode}")
        return self._root_windows("_NET_SUPPORTING_WM_CHECK")

    def _root_windows(self, name):
        root = self.display.screen().root
        value = root.get_full_property(self.display.intern_atom(name), X.AnyPropertyType)
        return [str(window) for window in value.value] if value else []

    def active_window(self):
        """The X window id (decimal text, as xdotool prints it) of the active window, or None."""
        active = [window for window in self._root_windows("_NET_ACTIVE_WINDOW") if window != "0"]
        return active[0] if active else None

    def topmost(self):
        """The managed window in front of all others, or None."""
        stacking = self._root_windows("_NET_CLIENT_LIST_STACKING")
        return stacking[-1] if stacking else None

    def close(self):
        end_process(self.process)
        self.display.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class OtherApplication:
    """Another program's window (xmessage), large enough to cover the main window. Under a
    window manager it becomes the active window as it opens."""

    TITLE = "другое приложение"

    def __init__(self, env=None):
        """`env`: the environment it runs in (that of another X display, say); the test's own by default."""
        self.process = subprocess.Popen(
            ["xmessage", "-title", self.TITLE, "-geometry", "1600x1000+0+0", self.TITLE],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.env = env
        try:
            self.window = wait_until(self._find, what="the other application's window")
        except AssertionError:
            self.close()
            raise

    def _find(self):
        result = subprocess.run(["xdotool", "search", "--name", f"^{self.TITLE}$"],
                                capture_output=True, text=True, env=self.env)
        return result.stdout.split()[0] if result.stdout.split() else None

    def close(self):
        end_process(self.process)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def private_session_bus(env, service_dirs=()):
    """A session bus of its own whose services (started on demand) get `env`, as the user's
    bus passes its environment to the programs it starts. Returns (process, address)."""
    root = tempfile.mkdtemp(prefix="tressio-bus-")
    config = os.path.join(root, "bus.conf")
    with open(config, "w", encoding="utf-8") as out:
        out.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir={root}</listen>
{"".join(f"<servicedir>{directory}</servicedir>" for directory in service_dirs)}
<standard_session_servicedirs/>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>""")
    process = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, text=True, env=env)
    return process, process.stdout.readline().strip()


def end_bus_service(name, address):
    """Ends the process that owns `name` on the bus at `address`, if any."""
    owner = subprocess.run(["gdbus", "call", "--address", address, "-d", "org.freedesktop.DBus", "-o", "/",
                            "-m", "org.freedesktop.DBus.GetConnectionUnixProcessID", name],
                           capture_output=True, text=True)
    if owner.returncode == 0:
        os.kill(int(owner.stdout.strip("()\n, ").split()[-1]), 15)


def main_loop_answer_seconds(app, app_id="ru.tressio.desktop"):
    """How long the program's main loop takes to answer a D-Bus call that does nothing: an
    action the program does not have, which its own handler refuses."""
    start = time.monotonic()
    subprocess.run(["gdbus", "call", "--session", "--dest", app_id, "--object-path", "/" + app_id.replace(".", "/"),
                    "--method", "org.freedesktop.Application.ActivateAction", "none", "[]", "{}"],
                   capture_output=True, env=app.env, timeout=120)
    return time.monotonic() - start


class PeakWatch:
    """Takes sample() again and again until stopped; keeps the largest value."""

    def __init__(self, sample, interval):
        self.sample = sample
        self.interval = interval
        self.peak = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            self.peak = max(self.peak, self.sample())
            time.sleep(self.interval)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.peak


def loop_watch(app):
    """The slowest answer of the program's main loop, in seconds, while it runs."""
    return PeakWatch(lambda: main_loop_answer_seconds(app), 0.1)


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class App:
    """One run of the program in a private home."""

    def __init__(self, env=None, home=None, binary=None):
        self.binary = binary or BINARY
        self.root = tempfile.mkdtemp(prefix="tressio-e2e-")
        self.home = home or os.path.join(self.root, "home")
        self.tmp = os.path.join(self.root, "tmp")
        self.runtime = os.path.join(self.root, "run")
        for directory in (self.home, self.tmp, self.runtime):
            os.makedirs(directory, mode=0o700, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        self.env.update(HOME=self.home, TMPDIR=self.tmp, XDG_RUNTIME_DIR=self.runtime)
        self.env.update(env or {})
        self.process = None

    @property
    def log_path(self):
        return os.path.join(self.env.get("TMPDIR") or ".", "tressio-desktop.log")

    @property
    def snapshot_path(self):
        return os.path.join(self.home, ".local/share/ru.tressio.desktop/offline-snapshot.json")

    def seed_snapshot(self, text):
        """The day snapshot as an earlier run of the program left it: private, in its place."""
        os.makedirs(os.path.dirname(self.snapshot_path), mode=0o700, exist_ok=True)
        with open(os.open(self.snapshot_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w",
                  encoding="utf-8") as out:
            out.write(text)

    def start(self):
        self.process = subprocess.Popen([self.binary], env=self.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, cwd=self.root)
        return self

    def log_lines(self):
        try:
            with open(self.log_path, encoding="utf-8") as log:
                return [line.rstrip("\n").split("]  ", 1)[1] for line in log if line.startswith("[unix ")]
        except FileNotFoundError:
            return []

    def wait_for_log(self, message, timeout=20.0):
        wait_until(lambda: message in self.log_lines() or self._ended(), timeout, what=f"log line {message!r}")
        assert message in self.log_lines(), f"process ended before logging {message!r}: {self.log_lines()}"

    def _ended(self):
        return self.process is not None and self.process.poll() is not None

    def wait_ready(self):
        self.wait_for_log("окно и трей созданы")
        return self.window()

    def window(self, timeout=20.0):
        """The X window id of the main window, mapped or not. GTK also names a small
        leader window after the program: the main window is the large one."""
        def find():
            result = subprocess.run(["xdotool", "search", "--name", "^Трессио$"], capture_output=True, text=True)
            sized = [(self.geometry(window), window) for window in result.stdout.split()]
            large = [window for (width, height), window in sized if width >= 900 and height >= 600]
            return large[0] if large else None
        return wait_until(find, timeout, what="the main window")

    def geometry(self, window):
        result = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True)
        fields = dict(line.strip().split(": ", 1) for line in result.stdout.splitlines() if ": " in line)
        return int(fields.get("Width", 0)), int(fields.get("Height", 0))

    def is_viewable(self, window):
        result = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True)
        return "IsViewable" in result.stdout

    def wait_for_exit(self, timeout=20.0):
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end") from None
        self.stdout, self.stderr = self.process.communicate()
        return self.process.returncode

    def stop(self):
        if self.process:
            end_process(self.process)
            self.process.communicate()

    def close(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def screenshot(self, name):
        out_dir = os.environ.get("TRESSIO_BUILD_DIR", tempfile.gettempdir())
        path = os.path.join(out_dir, "test-screenshots", name + ".png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["import", "-window", "root", path], check=True, capture_output=True)
        return path


class PanelBesideForeignCase(unittest.TestCase):
    """The panel on its port, a server of another origin beside it, and the program in a
    private home (not started)."""

    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.foreign = PanelServer(host="127.0.0.1")
        self.addCleanup(self.foreign.close)
        self.app = App()
        self.addCleanup(self.app.close)
