"""Drives the launch page in a real WebKitGTK view, with loopback servers as panels.

The page is configured from ui/index.html the way the build does it (the three
placeholders filled in), served over loopback HTTP together with the logo, and shown
in a WebKit2 4.1 web view. A stub of the script bridge (`window.tressio`) and the
address override in local storage are installed by a user script that runs before
the page's own script.

Needs a display and a session bus: run under tests/run-in-session.
"""

import http.server
import json
import os
import pathlib
import socket
import socketserver
import subprocess
import threading
import time
import urllib.parse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GdkX11, GLib, Gtk, WebKit2  # noqa: E402,F401  (GdkX11: get_xid)

DEFAULT_TIMEOUT = 15.0


def source_dir():
    configured = os.environ.get("TRESSIO_SOURCE_DIR")
    if configured:
        return pathlib.Path(configured)
    return pathlib.Path(__file__).resolve().parents[2]


def configure_page(admin_url, dev_url=""):
    """The launch page as the build writes it: release builds pass an empty dev_url."""
    template = (source_dir() / "ui" / "index.html").read_text(encoding="utf-8")
    host = urllib.parse.urlsplit(admin_url).hostname or ""
    return (template.replace("@TRESSIO_ADMIN_URL@", admin_url)
            .replace("@TRESSIO_DEV_URL@", dev_url)
            .replace("@TRESSIO_ADMIN_HOST@", host))


def closed_url():
    """An address on which nothing listens: connections are refused at once."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        port = sock.getsockname()[1]
    return f"http://127.0.0.1:{port}"


class Journal:
    """What the candidate servers saw, in arrival order, across all of them."""

    def __init__(self):
        self._lock = threading.Lock()
        self._events = []
        self._times = []

    def add(self, name, event):
        with self._lock:
            self._events.append((name, event))
            self._times.append(time.monotonic())

    def events(self):
        with self._lock:
            return list(self._events)

    def times(self):
        """When each event arrived (monotonic clock), in the order of events()."""
        with self._lock:
            return list(self._times)

    def requests(self):
        """(server name, "METHOD /path") for every request, in arrival order."""
        return [(name, event) for name, event in self.events() if event != "closed"]


class _CandidateHandler(socketserver.BaseRequestHandler):
    def handle(self):
        server = self.server
        request = self._read_head()
        if request is None:
            return
        method, path = request.split(" ")[:2]
        server.journal.add(server.name, f"{method} {path}")
        behaviour = server.behaviour if path == "/" else 200
        if behaviour == "hangup":
            return
        if behaviour == "hang":
            self._wait_for_client_to_leave()
            server.journal.add(server.name, "closed")
            return
        body = f"<!doctype html><title>{server.name}</title><p>{server.name} {path}</p>".encode()
        head = (f"HTTP/1.1 {behaviour} Status\r\nContent-Type: text/html; charset=utf-8\r\n"
                f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
        self.request.sendall(head + body)

    def _read_head(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return None
            data += chunk
        return data.split(b"\r\n", 1)[0].decode("latin-1")

    def _wait_for_client_to_leave(self):
        # A blocking read wakes the moment the client closes; close() shuts it down too.
        self.server.held.add(self.request)
        try:
            while self.request.recv(4096):
                pass
        except OSError:
            pass
        finally:
            self.server.held.discard(self.request)


class Candidate(socketserver.ThreadingTCPServer):
    """A loopback admin panel address.

    behaviour, for a request of the root "/" (a probe or a navigation there):
      an HTTP status (200, 500...): answered with that status;
      "hangup": the connection is closed without an answer (a failed probe);
      "hang": no answer at all until the client gives up ("closed" is journalled then).
    Every other path is answered with 200, so that a route can be navigated to.
    """

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, name, behaviour, journal):
        super().__init__(("127.0.0.1", 0), _CandidateHandler)
        self.name = name
        self.behaviour = behaviour
        self.journal = journal
        self.held = set()
        self._thread = threading.Thread(target=self.serve_forever, args=(0.05,), daemon=True)
        self._thread.start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

    def close(self):
        for connection in list(self.held):
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self.shutdown()
        self.server_close()


class PageServer(http.server.ThreadingHTTPServer):
    """Serves the configured page and the logo, nothing else; records requested paths."""

    daemon_threads = True

    def __init__(self, html):
        files = {
            "/index.html": ("text/html; charset=utf-8", html.encode("utf-8")),
            "/logo.svg": ("image/svg+xml", (source_dir() / "ui" / "logo.svg").read_bytes()),
        }

        requested = self.requested = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requested.append(self.path)
                found = files.get(self.path)
                if found is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", found[0])
                self.send_header("Content-Length", str(len(found[1])))
                self.end_headers()
                self.wfile.write(found[1])

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        self._thread = threading.Thread(target=self.serve_forever, args=(0.05,), daemon=True)
        self._thread.start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

    def close(self):
        self.shutdown()
        self.server_close()


# Runs before the page's script, on the launch page only.
_PRELUDE = """
(() => {
  if (location.origin !== %(origin)s) return;
  const override = %(override)s;
  try {
    if (override === null) localStorage.removeItem('velmo-admin-url');
    else localStorage.setItem('velmo-admin-url', override);
  } catch (e) {}
  const lookAgain = %(look_again)s;
  if (lookAgain !== null) window.__tressioLookAgain = lookAgain;
  const replies = %(replies)s;
  const calls = [];
  window.__bridgeCalls = calls;
  if (replies === null) return;
  window.tressio = {
    invoke(command, args) {
      calls.push({ command, args: args === undefined ? null : args });
      const reply = replies[Math.min(calls.length, replies.length) - 1];
      if ('resolve' in reply) return Promise.resolve(reply.resolve);
      if ('reject' in reply) return Promise.reject(reply.reject);
      return new Promise(() => {});
    },
  };
})();
"""


def resolve(value):
    """Bridge reply: the call resolves with value (a snapshot text or None)."""
    return {"resolve": value}


def reject(text):
    return {"reject": text}


PENDING = {"pending": True}


_context = None


def _shared_context():
    """One ephemeral context for all pages: nothing is kept on disk, and each page is
    served from an origin (a port) of its own, so their storage never mixes."""
    global _context
    if _context is None:
        _context = WebKit2.WebContext.new_ephemeral()
    return _context


class LaunchPage:
    """One web view showing the launch page.

    bridge: the replies of successive bridge calls (the last one repeats), or None for a
    page without the bridge object. override: the stored address override, or None.
    look_again: {"firstMs": ..., "maxMs": ...} in place of the page's own schedule of its
    background looks for the panel while offline, or None for the page's own.
    """

    def __init__(self, admin_url, dev_url="", override=None, bridge=(resolve(None),),
                 size=(1280, 860), look_again=None):
        self._server = PageServer(configure_page(admin_url, dev_url))
        self.url = self._server.origin + "/index.html"
        self.requested = self._server.requested
        self.committed = []
        self.failed = []

        content = WebKit2.UserContentManager()
        content.add_script(WebKit2.UserScript.new(
            _PRELUDE % {
                "origin": json.dumps(self._server.origin),
                "override": json.dumps(override),
                "replies": json.dumps(None if bridge is None else list(bridge)),
                "look_again": json.dumps(look_again),
            },
            WebKit2.UserContentInjectedFrames.TOP_FRAME,
            WebKit2.UserScriptInjectionTime.START, None, None))
        self.view = WebKit2.WebView(web_context=_shared_context(),
                                    user_content_manager=content)
        self.view.connect("load-changed", self._on_load_changed)
        self.view.connect("load-failed", self._on_load_failed)
        self.window = Gtk.Window()
        self.window.set_default_size(*size)
        self.window.add(self.view)
        self.window.show_all()
        self.view.load_uri(self.url)

    def close(self):
        if self.window is None:
            return
        self.window.destroy()
        self.window = None
        self._server.close()
        pump(lambda: True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _on_load_changed(self, view, event):
        if event == WebKit2.LoadEvent.COMMITTED:
            self.committed.append(view.get_uri())

    def _on_load_failed(self, view, event, uri, error):
        self.failed.append(uri)
        return False

    def eval(self, script):
        """Evaluates script in the page and returns its value, passed through JSON."""
        outcome = {}

        def finished(view, result):
            try:
                outcome["value"] = view.evaluate_javascript_finish(result)
            except GLib.Error as error:
                outcome["error"] = error

        self.view.evaluate_javascript(script, -1, None, None, None, finished)
        pump(lambda: outcome)
        if "error" in outcome:
            raise AssertionError(f"script failed: {outcome['error'].message}\n{script}")
        text = outcome["value"].to_json(0)
        return None if text is None else json.loads(text)

    def wait_for(self, expression, timeout=DEFAULT_TIMEOUT):
        """Waits until expression is truthy in the launch page."""
        def holds():
            return (self.view.get_uri() == self.url
                    and self.eval(f"(() => {{ try {{ return !!({expression}); }} catch (e) {{ return false; }} }})()"))
        pump(holds, timeout, f"page never reached: {expression}")

    def wait_for_script(self):
        """Waits until the page's script has started (and defined its names)."""
        self.wait_for("typeof CANDIDATES !== 'undefined'")

    def wait_for_offline(self):
        self.wait_for("!document.getElementById('offline').hidden")

    def wait_for_navigation(self, url, timeout=DEFAULT_TIMEOUT):
        pump(lambda: url in self.committed, timeout,
             lambda: f"no navigation to {url}; committed {self.committed}, failed {self.failed}")

    def screenshot(self, path):
        """Saves what the window shows as an image (through ImageMagick's import)."""
        settled = time.monotonic() + 1.0  # let the last layout and images reach the screen
        pump(lambda: time.monotonic() > settled)
        xid = self.window.get_window().get_xid()
        subprocess.run(["import", "-window", str(xid), str(path)], check=True)


def pump(condition, timeout=DEFAULT_TIMEOUT, message="timed out"):
    """Runs the GLib main loop until condition() holds."""
    context = GLib.MainContext.default()
    tick = GLib.timeout_add(20, lambda: True)
    try:
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(message() if callable(message) else message)
            context.iteration(True)
        while context.pending():
            context.iteration(False)
    finally:
        GLib.source_remove(tick)
