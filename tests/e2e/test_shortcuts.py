"""The global shortcuts in the real program: X key grabs on a real display."""

import subprocess
import unittest

from portal_standin import PortalStandIn
from routes_panel import RoutesPanelCase
from tressio_e2e import request_close, wait_until


def press(*keys):
    subprocess.run(["xdotool", "key", *keys], check=True)


class ShortcutTest(RoutesPanelCase):
    def test_shortcuts_show_the_hidden_window_and_navigate_once_per_press(self):
        window = self.start_program()
        request_close(window)
        wait_until(lambda: not self.app.is_viewable(window), what="the window to hide")

        press("ctrl+2")
        self.assertEqual(self.routes_until("/cash"), ["/cash"])
        self.assertTrue(self.app.is_viewable(window))

        # Other modifiers, or none, are not the shortcut; the last press marks the end.
        press("ctrl+2", "ctrl+shift+2", "2", "ctrl+n", "ctrl+f", "ctrl+1", "ctrl+t")
        self.assertEqual(self.routes_until("/calendar/today"),
                         ["/cash", "/cash", "/calendar/new", "/clients", "/calendar", "/calendar/today"])
        self.assertEqual(self.panel.requests.count("/cash"), 0, "the panel's own function navigates")
        self.assertEqual(self.app.log_lines(), ["запуск", "окно и трей созданы"])


class WindowKeysTest(RoutesPanelCase):
    """On a Wayland desktop whose portal binds none of the shortcuts, they are the keys pressed
    in the program's own window. GTK runs on this test's X display here, told it is in a
    Wayland session, so that xdotool's keys reach the window as they would a Wayland window."""

    def test_a_held_shortcut_in_the_window_navigates_once(self):
        self.app.env.update(WAYLAND_DISPLAY="wayland-tressio-none", GDK_BACKEND="x11")
        with PortalStandIn(bound_only=[]) as portal:
            window = self.start_program()
            portal.wait_for(lambda record: record["binds"])
            wait_until(lambda: any(line.startswith("горячие клавиши работают, только пока окно в фокусе: ")
                                   for line in self.app.log_lines()), what="the window's keys")
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
            # Held well past the server's auto-repeat delay; then Ctrl let go before the key,
            # which still ends the press, so the next one counts.
            subprocess.run(["xdotool", "keydown", "ctrl+2", "sleep", "1.5", "keyup", "2", "keyup", "ctrl",
                            "keydown", "ctrl+2", "keyup", "ctrl", "keyup", "2", "key", "ctrl+2", "key", "ctrl+t"],
                           check=True)
            self.assertEqual(self.routes_until("/calendar/today"), ["/cash", "/cash", "/cash", "/calendar/today"])


if __name__ == "__main__":
    unittest.main()
