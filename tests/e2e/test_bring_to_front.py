"""Bringing the main window to the front, by the tray menu and by a global shortcut, from
wherever the user left it: behind another application, hidden by closing, minimised."""

import contextlib
import subprocess
import unittest

from dbus_standins import program_tray_menu
from tressio_e2e import (ADMIN_PORT, App, OtherApplication, PanelServer, WindowManager, reporting_page,
                         request_close, wait_until)

ITEM_PATH = "/org/ayatana/NotificationItem/ru_tressio_desktop"


class BringToFrontTest(unittest.TestCase):
    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.panel.page("/", reporting_page("report({loaded: true});"))
        self.window_manager = WindowManager()
        self.addCleanup(self.window_manager.close)

    def in_front(self, window):
        return self.window_manager.active_window() == window == self.window_manager.topmost()

    def cover(self, app, window):
        other = self.case.enter_context(OtherApplication())
        wait_until(lambda: self.in_front(other.window), what="the other application to be active and in front")

    def hide(self, app, window):
        request_close(window)
        wait_until(lambda: not app.is_viewable(window), what="the window to hide")

    def minimise(self, app, window):
        subprocess.run(["xdotool", "windowminimize", "--sync", window], check=True)
        wait_until(lambda: not app.is_viewable(window), what="the window to be minimised")

    def test_tray_and_shortcut_bring_the_window_to_the_front(self):
        triggers = {
            "tray": lambda app: program_tray_menu(app.process.pid, ITEM_PATH).click("Открыть Трессио"),
            "shortcut": lambda app: subprocess.run(["xdotool", "key", "ctrl+1"], check=True),
            "desktop action": lambda app: subprocess.run(["gapplication", "action", "ru.tressio.desktop", "calendar"],
                                                         check=True),
        }
        states = {"covered": self.cover, "hidden": self.hide, "minimised": self.minimise}
        for trigger, bring in triggers.items():
            for state, leave in states.items():
                with self.subTest(trigger=trigger, state=state), contextlib.ExitStack() as self.case:
                    # One run at a time: each holds the shortcuts.
                    app = self.case.enter_context(App())
                    app.start()
                    window = app.wait_ready()
                    self.assertEqual(self.panel.next_report(), {"loaded": True})
                    wait_until(lambda: self.in_front(window), what="the main window to open in front")
                    loads = self.panel.requests.count("/")
                    leave(app, window)

                    bring(app)
                    wait_until(lambda: app.is_viewable(window) and self.in_front(window),
                               what="the main window to be shown, active and in front")
                    self.assertEqual(app.window(), window, "the same window, not a new one")
                    self.assertEqual(self.panel.requests.count("/"), loads, "the page is not reloaded")

if __name__ == "__main__":
    unittest.main()
