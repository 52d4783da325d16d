"""Runs the real tressio-desktop binary for whole-program tests.

Each App gets a fresh HOME, TMPDIR and XDG runtime directory, so the log, the snapshot
and the web view's storage are private to the test. PanelServer stands in for the admin
panel on a loopback port; its pages report back to it through POST /report.
"""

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


def _take_port_lock(port, timeout=300.0):
    # The port belongs to the machine, so the lock lies in /tmp whatever TMPDIR says.
    lock = open(f"/tmp/tressio-e2e-port-{port}.lock", "w")

    def taken():
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
    try:
        wait_until(taken, timeout, interval=0.1, what=f"port {port} to be free of other test runs")
    except AssertionError:
        lock.close()
        raise
    return lock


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
        self.port_lock = _take_port_lock(port) if port == ADMIN_PORT else None
        self.pages = {}
        self.reports = queue.Queue()
        self.requests = []
        owner = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                owner.requests.append(self.path)
                path = urllib.parse.urlsplit(self.path).path
                status, content_type, body = owner.pages.get(path, (404, "text/plain", "not found"))
                data = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", content_type)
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
        self.httpd = ThreadingHTTPServer((host, port), Handler)
        self.port = self.httpd.server_address[1]
        self.url = f"http://{host}:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def page(self, path, body, status=200, content_type="text/html; charset=utf-8"):
        self.pages[path] = (status, content_type, body)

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
        if self.port_lock:
            self.port_lock.close()
            self.port_lock = None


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

    def __init__(self):
        self.process = subprocess.Popen(
            ["xmessage", "-title", self.TITLE, "-geometry", "1600x1000+0+0", self.TITLE],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.window = wait_until(self._find, what="the other application's window")
        except AssertionError:
            self.close()
            raise

    def _find(self):
        result = subprocess.run(["xdotool", "search", "--name", f"^{self.TITLE}$"],
                                capture_output=True, text=True)
        return result.stdout.split()[0] if result.stdout.split() else None

    def close(self):
        end_process(self.process)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class App:
    """One run of the program in a private home."""

    def __init__(self, env=None, home=None):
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

    def start(self):
        self.process = subprocess.Popen([BINARY], env=self.env, stdout=subprocess.PIPE,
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

    def screenshot(self, name):
        out_dir = os.environ.get("TRESSIO_BUILD_DIR", tempfile.gettempdir())
        path = os.path.join(out_dir, "test-screenshots", name + ".png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["import", "-window", "root", path], check=True, capture_output=True)
        return path
