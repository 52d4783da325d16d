"""The global shortcuts in the real program: X key grabs on a real display."""

import subprocess
import unittest

from tressio_e2e import ADMIN_PORT, App, PanelServer, reporting_page, request_close, wait_until

# The panel's navigation function reports every route it has been asked for so far, in order.
PANEL_SCRIPT = """
const routes = [];
window.velmoNavigate = route => { routes.push(route); report({routes}); };
report({loaded: true});
"""


def press(*keys):
    subprocess.run(["xdotool", "key", *keys], check=True)


class ShortcutTest(unittest.TestCase):
    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.panel.page("/", reporting_page(PANEL_SCRIPT))
        self.app = App()
        self.addCleanup(self.app.close)

    def start_panel(self):
        self.app.start()
        window = self.app.wait_ready()
        self.assertEqual(self.panel.next_report(), {"loaded": True})
        return window

    def routes_until(self, last):
        """The routes of the first report whose latest route is `last`. Reports may arrive
        out of order, but each carries the whole history."""
        while True:
            routes = self.panel.next_report()["routes"]
            if routes[-1] == last:
                return routes

    def test_shortcuts_show_the_hidden_window_and_navigate_once_per_press(self):
        window = self.start_panel()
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
