"""The program through a working day: minimised windows, a dying web process, a network
that goes away, and the launcher clicked again while the program sits in the tray."""

import json
import os
import signal
import subprocess
import unittest

from Xlib import X, Xatom
from Xlib.display import Display

from dbus_standins import TrayMenu, find_tray_item
from tressio_e2e import (ADMIN_PORT, App, BINARY, OtherApplication, PanelServer, WindowManager, colour_histogram,
                         reporting_page, request_close, wait_until, web_processes)

OPEN = "Открыть Трессио"
BADGE_FILL = "#FEF3C7"  # the "Нет соединения" badge: only in the offline view

# Reports once per load with a token of that load; its navigation function leaves for the
# route, as the real panel's does.
PANEL_SCRIPT = """
const token = String(Math.random());
window.velmoNavigate = route => { location.href = route; };
report({loaded: token, path: location.pathname});
"""


def press(*keys):
    subprocess.run(["xdotool", "key", *keys], check=True)


class ActivationRequests:
    """Watches the requests that clients send the window manager to activate a window
    (_NET_ACTIVE_WINDOW on the root window), with the time stamp each one carries."""

    def __init__(self):
        self.display = Display()
        root = self.display.screen().root
        root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.atom = self.display.intern_atom("_NET_ACTIVE_WINDOW")
        self.clock = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
        self.display.sync()
        self.requests = []  # (window id as decimal text, time stamp)
        self._clock_time = None

    def _read(self):
        while self.display.pending_events():
            event = self.display.next_event()
            if event.type == X.ClientMessage and event.client_type == self.atom:
                self.requests.append((str(event.window.id), event.data[1][1]))
            elif event.type == X.PropertyNotify and event.window == self.clock:
                self._clock_time = event.time

    def server_time(self):
        """The X server's time now: later than any input it has already handled."""
        self._clock_time = None
        self.clock.change_property(Xatom.WM_NAME, Xatom.STRING, 8, b"now")
        self.display.sync()
        wait_until(lambda: self._read() or self._clock_time is not None, what="the server's time")
        return self._clock_time

    def next_for(self, window, after_index):
        def found():
            self._read()
            return [stamp for target, stamp in self.requests[after_index:] if target == window]
        return wait_until(found, what="an activation request")[0]

    def close(self):
        self.display.close()


class ResidentTest(unittest.TestCase):
    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        for path in ("/", "/calendar", "/cash"):
            self.panel.page(path, reporting_page(PANEL_SCRIPT))
        self.app = App()
        self.addCleanup(self.app.close)

    def start_panel(self):
        self.app.start()
        window = self.app.wait_ready()
        self.assertEqual(self.panel.next_report()["path"], "/")
        return window

    def wait_offline(self, window):
        wait_until(lambda: BADGE_FILL in colour_histogram(window), 20, what="the offline view")

    def test_a_minimised_window_comes_back_active(self):
        window_manager = WindowManager()
        self.addCleanup(window_manager.close)
        window = self.start_panel()
        wait_until(lambda: window_manager.active_window() == window, what="the window to be active")

        def minimise():
            subprocess.run(["xdotool", "windowminimize", "--sync", window], check=True)
            wait_until(lambda: not self.app.is_viewable(window), what="the window to be minimised")

        def back_and_active():
            wait_until(lambda: self.app.is_viewable(window) and window_manager.active_window() == window
                       == window_manager.topmost(), what="the window to be viewable, active and in front")

        minimise()
        press("ctrl+1")
        back_and_active()
        self.assertEqual(self.panel.next_report()["path"], "/calendar")

        minimise()
        TrayMenu(*find_tray_item("ru.tressio.desktop")).click(OPEN)
        back_and_active()

    def test_tray_open_is_not_stamped_with_an_older_shortcut_press(self):
        # A window manager that prevents focus stealing refuses an activation stamped earlier
        # than the user's latest input elsewhere.
        window_manager = WindowManager()
        self.addCleanup(window_manager.close)
        requests = ActivationRequests()
        self.addCleanup(requests.close)
        window = self.start_panel()
        press("ctrl+2")
        self.assertEqual(self.panel.next_report()["path"], "/cash")
        other = OtherApplication()
        self.addCleanup(other.close)
        wait_until(lambda: window_manager.active_window() == other.window, what="the other application")
        # The user works in the other application after the shortcut.
        subprocess.run(["xdotool", "mousemove", "--window", other.window, "200", "200", "click", "1"], check=True)
        press("a")
        after_input = requests.server_time()
        seen = len(requests.requests)

        TrayMenu(*find_tray_item("ru.tressio.desktop")).click(OPEN)
        stamp = requests.next_for(window, seen)
        self.assertGreaterEqual(stamp, after_input, "the request carries the time of an earlier input")
        wait_until(lambda: window_manager.active_window() == window == window_manager.topmost(),
                   what="the main window to be active and in front")

    def test_the_page_comes_back_after_its_web_process_is_killed(self):
        window = self.start_panel()
        first = web_processes(self.app)
        self.assertTrue(first, "the program has a web process")
        for pid in first:
            os.kill(pid, signal.SIGKILL)
        report = self.panel.next_report(timeout=15)
        self.assertEqual(report["path"], "/", "the panel page is loaded again")
        self.assertIsNone(self.app.process.poll(), "the program goes on")
        self.assertTrue(self.app.is_viewable(window))
        self.assertEqual(self.app.log_lines(),
                         ["запуск", "окно и трей созданы", "веб-процесс страницы завершился: сбой"])

        # The panel is gone by now: the launch page takes over after the next crash.
        self.panel.go_down()
        for pid in web_processes(self.app):
            os.kill(pid, signal.SIGKILL)
        self.wait_offline(window)
        self.assertIsNone(self.app.process.poll())

    def test_a_panel_navigation_without_network_shows_the_saved_day(self):
        snapshot = {"savedAt": "2025-03-12T09:05:00", "day": "2025-03-12",
                    "items": [{"time": "10:00", "client": "Анна", "service": "Стрижка"}]}
        self.panel.page("/", reporting_page(PANEL_SCRIPT + f"""
            attempt('save_snapshot', {{json: {json.dumps(json.dumps(snapshot, ensure_ascii=False))}}})
              .then(saved => report({{saved}}));"""))
        window = self.start_panel()
        self.assertEqual(self.panel.next_report(), {"saved": {"ok": True, "value": None}})

        self.panel.go_down()
        press("ctrl+1")  # the panel's own navigation, to an address that no longer answers
        self.wait_offline(window)
        self.app.screenshot("network-lost-offline-view")
        self.assertIsNone(self.app.process.poll())
        self.assertEqual(self.app.log_lines(), ["запуск", "окно и трей созданы"])

    def test_a_second_start_hands_over_to_the_running_one(self):
        window_manager = WindowManager()
        self.addCleanup(window_manager.close)
        window = self.start_panel()
        request_close(window)
        wait_until(lambda: not self.app.is_viewable(window), what="the window to hide")

        # The same user and session start the program again (its log is the same file).
        second = subprocess.run([BINARY], env=self.app.env, capture_output=True, timeout=30, cwd=self.app.root)
        self.assertEqual((second.returncode, second.stdout, second.stderr), (0, b"", b""))
        wait_until(lambda: self.app.is_viewable(window) and window_manager.active_window() == window,
                   what="the running program's window to come forward")
        self.assertEqual(self.app.window(), window, "the same window")
        self.assertEqual(self.app.log_lines(), ["запуск", "окно и трей созданы", "запуск"])
        self.assertIsNone(self.app.process.poll())

        # Without a session bus there is no one to hand over to: the start runs alone, and
        # finds the shortcuts taken, as before.
        alone = dict(self.app.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.app.root, "no-bus"))
        lonely = subprocess.run([BINARY], env=alone, capture_output=True, timeout=30, cwd=self.app.root)
        self.assertEqual((lonely.returncode, lonely.stderr), (1, b""))
        self.assertTrue(self.app.log_lines()[-1].startswith("FATAL: не удалось запустить приложение: "))


if __name__ == "__main__":
    unittest.main()
