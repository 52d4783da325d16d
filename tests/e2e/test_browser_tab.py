"""What the panel had in a browser tab, in the real program: the login kept from one start to
the next, the keys every user knows (reload, back, zoom, print) and a printed receipt, links
opened in a new window, spelling, the clipboard on a click, and one answer about notifications.
Downloads and the quit are in test_downloads and test_quit."""

import os
import signal
import stat
import subprocess
import time
import unittest

from tressio_e2e import (ADMIN_PORT, ADMIN_URL, App, PanelServer, add_frame_script, install_scheme_handler,
                         reporting_page, wait_until)


# The page's own request gets the session cookie, once the login is set.
COOKIE_PAGE = reporting_page("fetch('/session').then(() => report({loaded: location.pathname}));")

# The panel reports each load, its width in CSS pixels as the zoom changes it, its own history
# moves, and leaving the page.
KEYS_PAGE = reporting_page("""
report({loaded: location.pathname, width: innerWidth});
addEventListener('resize', () => report({width: innerWidth}));
addEventListener('popstate', () => report({popstate: location.pathname}));
addEventListener('pagehide', () => report({pagehide: location.pathname}));
if (location.pathname === '/') history.pushState({}, '', '/clients');
""")


def press(window, *keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def click_middle(window, button=1):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "mousemove", "--window", window, "400", "300", "click", str(button)], check=True)


def next_report_with(panel, key, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        report = panel.next_report(timeout=max(0.1, deadline - time.monotonic()))
        if isinstance(report, dict) and key in report:
            return report


def no_report_with(panel, key, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            report = panel.next_report(timeout=max(0.1, deadline - time.monotonic()))
        except AssertionError:
            return
        if isinstance(report, dict) and key in report:
            raise AssertionError(f"unexpected report {report}")


def child_processes(pid, name):
    found = []
    for child in subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split():
        try:
            with open(f"/proc/{child}/cmdline", "rb") as cmdline:
                if name.encode() in cmdline.read():
                    found.append(int(child))
        except FileNotFoundError:
            continue
    return found


class PanelCase(unittest.TestCase):
    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.home = None

    def start(self, env=None):
        app = App(home=self.home, env=env)
        self.home = app.home
        # The home outlives a run of the program: the next start finds what this one kept.
        app.close = lambda: app.stop()
        self.addCleanup(app.stop)
        app.start()
        return app, app.wait_ready()


class LoginTest(PanelCase):
    def test_the_login_comes_back_after_a_restart_and_after_the_network_process_ends(self):
        # A "remember me" login, and a session cookie beside it.
        self.panel.page("/", COOKIE_PAGE, headers={"Set-Cookie": "login=salon-42; Max-Age=2592000; Path=/; HttpOnly"})
        self.panel.page("/session", "", content_type="text/plain", headers={"Set-Cookie": "session=abc; Path=/"})
        app, window = self.start()
        self.assertEqual(next_report_with(self.panel, "loaded")["loaded"], "/")
        app.stop()

        data = os.path.join(self.home, ".local/share/ru.tressio.desktop")
        store = os.path.join(data, "webkit", "cookies.sqlite")
        self.assertTrue(os.path.exists(store), os.listdir(os.path.join(data, "webkit")))
        self.assertEqual(stat.S_IMODE(os.stat(store).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(data).st_mode), 0o700)

        self.panel.page("/", COOKIE_PAGE)
        self.panel.request_headers.clear()
        app, window = self.start()
        next_report_with(self.panel, "loaded")
        cookies = [headers.get("cookie", "") for path, headers in self.panel.request_headers if path == "/"]
        self.assertIn("login=salon-42", cookies[-1])
        self.assertNotIn("session=abc", cookies[-1], "a session cookie ends with the program, as in a browser")

        # The engine's network process ends mid-day; the next request still carries the login.
        network = child_processes(app.process.pid, "WebKitNetworkProcess")
        self.assertTrue(network)
        for pid in network:
            os.kill(pid, signal.SIGKILL)
        self.panel.request_headers.clear()
        press(window, "F5")
        wait_until(lambda: any(path == "/" for path, _ in self.panel.request_headers), what="the reload")
        cookie = [headers.get("cookie", "") for path, headers in self.panel.request_headers if path == "/"][-1]
        self.assertIn("login=salon-42", cookie)


class KeysTest(PanelCase):
    def test_reload_history_and_zoom_keys(self):
        self.panel.page("/", KEYS_PAGE)
        self.panel.page("/clients", KEYS_PAGE)
        app, window = self.start()
        first = next_report_with(self.panel, "loaded")
        width = first["width"]

        # Alt+Left and Alt+Right, and the mouse's back button, move in the panel's own history.
        press(window, "alt+Left")
        self.assertEqual(next_report_with(self.panel, "popstate")["popstate"], "/")
        press(window, "alt+Right")
        self.assertEqual(next_report_with(self.panel, "popstate")["popstate"], "/clients")
        click_middle(window, 8)
        self.assertEqual(next_report_with(self.panel, "popstate")["popstate"], "/")
        # The launch page is no step back from the panel.
        press(window, "alt+Left")
        no_report_with(self.panel, "pagehide", 3)

        # F5, Control+R and Control+Shift+R each load the page again.
        for keys in (["F5"], ["ctrl+r"], ["ctrl+shift+r"]):
            press(window, *keys)
            next_report_with(self.panel, "loaded")

        # Control+plus zooms in: the page is laid out narrower; the zoom is kept for the next start.
        press(window, "ctrl+plus")
        zoomed = next_report_with(self.panel, "width")["width"]
        self.assertLess(zoomed, width)
        press(window, "ctrl+minus", "ctrl+minus")
        wait_until(lambda: next_report_with(self.panel, "width")["width"] > width, what="zoom out")
        press(window, "ctrl+0")
        self.assertEqual(next_report_with(self.panel, "width")["width"], width)
        # Control and the wheel: down zooms out, up zooms in.
        subprocess.run(["xdotool", "mousemove", "--window", window, "400", "300", "keydown", "ctrl", "click", "5",
                        "keyup", "ctrl"], check=True)
        self.assertGreater(next_report_with(self.panel, "width")["width"], width)
        subprocess.run(["xdotool", "keydown", "ctrl", "click", "4", "keyup", "ctrl"], check=True)
        self.assertEqual(next_report_with(self.panel, "width")["width"], width)
        press(window, "ctrl+equal")
        self.assertEqual(next_report_with(self.panel, "width")["width"], zoomed)
        app.stop()

        app, window = self.start()
        self.assertEqual(next_report_with(self.panel, "loaded")["width"], zoomed)


def full_page_button(on_click, ready):
    """Page script: a button over the whole page that runs `on_click` (a function body), and
    reports `ready` once it is there."""
    return f"""
document.addEventListener('DOMContentLoaded', () => {{
  const button = document.createElement('button');
  button.style = 'position: fixed; inset: 0; width: 100%; height: 100%';
  button.onclick = async () => {{ {on_click} }};
  document.body.appendChild(button);
  report({ready});
}});
"""


def print_dialogs():
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Print$"],
                          capture_output=True, text=True).stdout.split()


# The panel prints a receipt the usual way: an empty popup, written, printed and closed.
RECEIPT_PAGE = reporting_page(full_page_button("""
    const popup = window.open('');
    if (!popup) { report({printed: false}); return; }
    popup.document.write('<p>Чек №1: стрижка, 1500 ₽</p>');
    popup.document.close();
    popup.print();
    popup.close();
    report({printed: true});
""", "{loaded: true}"))


class PrintTest(PanelCase):
    def test_control_p_and_a_receipt_popup_each_open_the_print_dialog(self):
        self.panel.page("/", RECEIPT_PAGE)
        app, window = self.start()
        next_report_with(self.panel, "loaded")

        def shown():
            return sorted(subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.process.pid), ""],
                                         capture_output=True, text=True).stdout.split())
        before = shown()
        for open_dialog in (lambda: press(window, "ctrl+p"), lambda: click_middle(window)):
            open_dialog()
            dialog = wait_until(print_dialogs, what="the print dialog")
            # The user takes their time choosing a printer; the page, waiting in its print(),
            # is not stuck meanwhile.
            time.sleep(8)
            press(dialog[0], "Escape")
            wait_until(lambda: not print_dialogs(), what="the print dialog to close")
        self.assertEqual(next_report_with(self.panel, "printed")["printed"], True)
        self.assertFalse([line for line in app.log_lines() if line.startswith("веб-процесс")], app.log_lines())
        # Nothing of the popup stays: what the program shows is what it showed before.
        self.assertEqual(shown(), before)
        self.assertIsNone(app.process.poll())


# A link the user opens in a new window: a middle click, Control and a click, or the context
# menu's entry. Three stripes, top to bottom, each a link to another site.
LINKS_PAGE = reporting_page("""
const born = performance.timeOrigin;
setInterval(() => report({born, href: location.href}), 300);
""") + """
<style>body { margin: 0 } a { display: block; height: 33vh; width: 100vw }</style>
<a href="http://help.example.org/middle">справка</a>
<a href="http://help.example.org/control">справка</a>
<a href="http://help.example.org/menu">справка</a>"""


class NewWindowLinkTest(PanelCase):
    def test_links_asked_for_in_a_new_window_go_to_the_browser_and_the_panel_stays(self):
        self.panel.page("/", LINKS_PAGE)
        app = App()
        self.addCleanup(app.close)
        browser = install_scheme_handler(app.home, "http")
        app.start()
        window = app.wait_ready()
        first = next_report_with(self.panel, "href")
        width, height = app.geometry(window)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)

        def at(stripe):
            return ["mousemove", "--window", window, str(width // 2), str(height * (2 * stripe + 1) // 6)]

        subprocess.run(["xdotool", *at(0), "click", "2"], check=True)
        subprocess.run(["xdotool", *at(1), "keydown", "ctrl", "click", "1", "keyup", "ctrl"], check=True)
        subprocess.run(["xdotool", *at(2), "click", "3"], check=True)
        time.sleep(1)
        # The context menu's first entry on a link opens it; the second, in a new window.
        subprocess.run(["xdotool", "key", "Down", "Down", "Return"], check=True)
        expected = ["http://help.example.org/middle", "http://help.example.org/control", "http://help.example.org/menu"]

        def received():
            try:
                with open(browser) as lines:
                    return lines.read().split()
            except FileNotFoundError:
                return []
        wait_until(lambda: sorted(received()) == sorted(expected), 15, what="the three links in the browser")
        later = next_report_with(self.panel, "href")
        self.assertEqual((later["born"], later["href"]), (first["born"], ADMIN_URL + "/"), "the panel stays")


SPELLING_PAGE = """<!doctype html><meta charset="utf-8"><title>panel</title>
<style>body { margin: 0 } textarea { display: block; width: 600px; height: 120px; font: 28px sans-serif;
border: 0; outline: 0; background: #fff; color: #000; caret-color: transparent }</style>
<textarea id="checked" spellcheck="true"></textarea>
<textarea id="plain" spellcheck="false"></textarea>
<script>document.getElementById('checked').focus();</script>"""


def red_pixels(window, top, height):
    """How many strongly red pixels an image of the window holds in a band of rows."""
    output = subprocess.run(["import", "-window", window, "-crop", f"600x{height}+0+{top}", "-depth", "8",
                             "txt:-"], capture_output=True, text=True).stdout
    count = 0
    for line in output.splitlines()[1:]:
        try:
            rgb = line.split("(", 1)[1].split(")", 1)[0].split(",")
            red, green, blue = (float(value) for value in rgb[:3])
        except (IndexError, ValueError):
            continue
        if red > 180 and green < 90 and blue < 90:
            count += 1
    return count


class SpellingTest(PanelCase):
    def test_a_misspelled_word_is_underlined_in_russian_and_english(self):
        self.panel.page("/", SPELLING_PAGE)
        app, window = self.start()
        wait_until(lambda: "/" in self.panel.requests, what="the panel")
        time.sleep(1)
        for field_top in (0, 120):
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
            subprocess.run(["xdotool", "mousemove", "--window", window, "300", str(field_top + 60), "click", "1"],
                           check=True)
            subprocess.run(["xdotool", "type", "--delay", "20", "helllo wrold клиентка пришлла "], check=True)
        wait_until(lambda: red_pixels(window, 0, 120) > 20, timeout=15, what="the misspelled words underlined")
        self.assertEqual(red_pixels(window, 120, 120), 0, "a field without spell checking has no underline")


CLIPBOARD_OWNER = """
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk, GLib
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
clipboard.set_text(sys.argv[1], -1)
clipboard.store()
print("ready", flush=True)
GLib.timeout_add_seconds(60, Gtk.main_quit)
Gtk.main()
"""

PASTE_PAGE = reporting_page(full_page_button("""
    try { report({pasted: await navigator.clipboard.readText()}); }
    catch (error) { report({pasted: null, error: String(error)}); }
""", "{loaded: true}"))


def own_clipboard(case, text):
    """Another program copies `text` and keeps it on the clipboard for the rest of the test."""
    owner = subprocess.Popen(["/usr/bin/python3", "-c", CLIPBOARD_OWNER, text], stdout=subprocess.PIPE, text=True)
    case.addCleanup(lambda: (owner.kill(), owner.wait(), owner.stdout.close()))
    case.assertEqual(owner.stdout.readline().strip(), "ready")


class ClipboardTest(PanelCase):
    def test_the_panel_reads_what_another_program_copied_on_a_click(self):
        self.panel.page("/", PASTE_PAGE)
        app, window = self.start()
        next_report_with(self.panel, "loaded")
        own_clipboard(self, "+7 912 345-67-89")
        click_middle(window)
        self.assertEqual(next_report_with(self.panel, "pasted")["pasted"], "+7 912 345-67-89")


# A frame of another site inside the panel, with a button over all of it.
FOREIGN_FRAME_SCRIPT = full_page_button("""
    let pasted = null;
    try { pasted = await navigator.clipboard.readText(); } catch (error) {}
    let popup = null;
    try { popup = window.open(''); } catch (error) {}
    report({foreign: true, pasted, popup: popup !== null});
""", "{framed: true}")

FULL_FRAME = """
<style>body { margin: 0 } iframe { position: fixed; inset: 0; width: 100%; height: 100%; border: 0 }</style>"""


class ForeignFrameTest(unittest.TestCase):
    def test_a_frame_of_another_site_can_neither_read_the_clipboard_nor_open_the_print_popup(self):
        panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(panel.close)
        foreign = PanelServer()
        self.addCleanup(foreign.close)
        foreign.page("/frame", reporting_page(FOREIGN_FRAME_SCRIPT, panel.url))
        panel.page("/", reporting_page(add_frame_script(foreign.url + "/frame")) + FULL_FRAME)
        app = App()
        self.addCleanup(app.close)
        app.start()
        window = app.wait_ready()
        next_report_with(panel, "framed")
        own_clipboard(self, "+7 912 345-67-89")
        click_middle(window)
        self.assertEqual(next_report_with(panel, "foreign"), {"foreign": True, "pasted": None, "popup": False})


PERMISSION_SCRIPT = """
(async () => {
  const before = Notification.permission;
  const requested = await Notification.requestPermission();
  const queried = (await navigator.permissions.query({name: 'notifications'})).state;
  report({who: location.origin === '%s' ? 'panel' : 'foreign', before, requested, queried});
})();
"""


class NotificationPermissionTest(unittest.TestCase):
    def test_the_panel_is_granted_and_any_other_page_denied_whoever_asks(self):
        panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(panel.close)
        foreign = PanelServer()
        self.addCleanup(foreign.close)
        script = PERMISSION_SCRIPT % panel.url
        foreign.page("/frame", reporting_page(script, panel.url))
        panel.page("/", reporting_page(script + add_frame_script(foreign.url + "/frame")))
        app = App()
        self.addCleanup(app.close)
        app.start()
        app.wait_ready()
        answers = {}
        while len(answers) < 2:
            report = panel.next_report()
            if isinstance(report, dict) and "who" in report:
                answers[report.pop("who")] = report
        self.assertEqual(answers["panel"], {"before": "granted", "requested": "granted", "queried": "granted"})
        self.assertEqual(answers["foreign"], {"before": "denied", "requested": "denied", "queried": "denied"})


if __name__ == "__main__":
    unittest.main()
