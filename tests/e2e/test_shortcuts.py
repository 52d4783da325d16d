"""The global shortcuts in the real program: X key grabs on a real display."""

import subprocess
import unittest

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


if __name__ == "__main__":
    unittest.main()
