"""The launch page in the real program: finding the panel, or the offline view."""

import json
import socket
import subprocess
import time
import unittest

from tressio_e2e import ADMIN_PORT, App, PanelServer, reporting_page, wait_until

BADGE_FILL = "#FEF3C7"  # the "Нет соединения" badge: only in the offline view

SNAPSHOT = {
    "savedAt": "2025-03-12T09:05:00",
    "day": "2025-03-12",
    "salon": "Салон «Лаванда»",
    "items": [
        {"time": "10:00", "client": "Анна <Смирнова>", "service": "Стрижка", "master": "Ольга",
         "status": "подтверждена", "phone": "+7 900 000-00-01"},
        {"time": "11:30", "client": "Мария", "service": "Окрашивание"},
    ],
}


def colours(window):
    return subprocess.run(["import", "-window", window, "-depth", "8", "-format", "%c", "histogram:info:-"],
                          capture_output=True, text=True).stdout.upper()


class LaunchTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.servers = []

    def tearDown(self):
        self.app.close()
        for server in self.servers:
            server.close()

    def panel(self):
        server = PanelServer(port=ADMIN_PORT)
        self.servers.append(server)
        return server

    def wait_offline(self, window, timeout=20):
        wait_until(lambda: BADGE_FILL in colours(window), timeout, what="the offline view")

    def test_an_answering_panel_is_opened_even_with_an_error_status(self):
        for status in (200, 500):
            with self.subTest(status=status):
                panel = self.panel()
                panel.page("/", reporting_page("report({path: location.pathname, bridge: typeof window.tressio});"),
                           status=status)
                app = App()
                try:
                    app.start()
                    self.assertEqual(panel.next_report(), {"path": "/", "bridge": "object"})
                finally:
                    app.close()
                    panel.close()
                    self.servers.remove(panel)

    def test_a_panel_that_never_answers_is_given_up_after_the_probe_timeout(self):
        with socket.socket() as silent:
            silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            silent.bind(("127.0.0.1", ADMIN_PORT))
            silent.listen(8)
            started = time.monotonic()
            self.app.start()
            window = self.app.wait_ready()
            self.wait_offline(window)
            # The probe waited for its abort timer rather than failing at once.
            self.assertGreaterEqual(time.monotonic() - started, 2.0)

    def test_offline_view_shows_the_saved_day_and_shortcuts_still_navigate(self):
        # First run: the panel saves the day.
        panel = self.panel()
        panel.page("/", reporting_page(
            f"attempt('save_snapshot', {{json: {json.dumps(json.dumps(SNAPSHOT, ensure_ascii=False))}}}).then(report);"))
        self.app.start()
        self.assertEqual(panel.next_report(), {"ok": True, "value": None})
        self.app.stop()
        panel.close()
        self.servers.remove(panel)

        # Second run without network: the saved day is shown.
        self.app.start()
        window = self.app.wait_ready()
        self.wait_offline(window)
        self.app.screenshot("offline-with-snapshot")

        # The panel comes back; Control+2 opens its cash desk from the offline view.
        panel = self.panel()
        panel.page("/cash", reporting_page("report({path: location.pathname});"))
        subprocess.run(["xdotool", "key", "ctrl+2"], check=True)
        self.assertEqual(panel.next_report(), {"path": "/cash"})

    def test_print_button_opens_the_print_dialog(self):
        self.app.start()
        window = self.app.wait_ready()
        self.wait_offline(window)
        # Keyboard, as a user without a mouse would: the retry button, then print.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "key", "Tab", "Tab", "Return"], check=True)

        def print_dialog():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^(Print|Печать)$"],
                                   capture_output=True, text=True).stdout.split()
            return found
        wait_until(print_dialog, 15, what="the print dialog")


if __name__ == "__main__":
    unittest.main()
