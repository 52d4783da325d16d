"""The launch page in the real program: finding the panel, or the offline view."""

import json
import subprocess
import unittest

from tressio_e2e import (App, PanelServer, SilentPanel, ADMIN_PORT, page_text, panel_port_closed, reporting_page,
                         wait_until)

PROBE_TIMEOUT = 2.5  # seconds a silent address is given before the next step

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

# What the offline view shows of SNAPSHOT, in this order.
SNAPSHOT_ON_SCREEN = [
    "Нет соединения", "Показано последнее сохранённое расписание от 12 марта", "09:05",
    "Салон «Лаванда» · 12 марта 2025 г.",
    "10:00", "Анна <Смирнова>", "Стрижка · Ольга · подтверждена", "+7 900 000-00-01",
    "11:30", "Мария", "Окрашивание",
    "Попробовать снова", "Распечатать",
]
EMPTY_ON_SCREEN = ["Нет соединения", "Интернета нет, а сохранённого расписания ещё нет", "Расписание",
                   "Нет сохранённых записей", "Попробовать снова", "Распечатать"]


def shows_in_order(text, parts):
    position = 0
    for part in parts:
        position = text.find(part, position)
        if position < 0:
            return False
        position += len(part)
    return True


def wait_for_text(window, parts, timeout=20):
    """Waits until the window's page shows `parts` in this order; returns its text."""
    seen = {}

    def shown():
        seen["text"] = page_text(window)
        return shows_in_order(seen["text"], parts)
    try:
        wait_until(shown, timeout, interval=0.2, what=f"the page to show {parts}")
    except AssertionError as error:
        raise AssertionError(f"{error}; it shows:\n{seen.get('text')}") from None
    return seen["text"]


class LaunchTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.close)

    def panel(self):
        server = PanelServer(port=ADMIN_PORT)
        self.addCleanup(server.close)
        return server

    def test_an_answering_panel_is_opened_even_with_an_error_status(self):
        for status in (200, 500):
            with self.subTest(status=status), PanelServer(port=ADMIN_PORT) as panel:
                panel.page("/", reporting_page("report({path: location.pathname, bridge: typeof window.tressio});"),
                           status=status)
                app = App()
                self.addCleanup(app.close)
                app.start()
                self.assertEqual(panel.next_report(), {"path": "/", "bridge": "object"})
                app.close()

    def test_a_panel_that_never_answers_is_given_up_after_the_probe_timeout(self):
        silent = SilentPanel()
        self.addCleanup(silent.close)
        self.app.start()
        arrived, given_up = silent.next_probe()
        # Timed from the probe's arrival at the silent address to the moment the page gave
        # it up; the window's own start is not part of it. The upper bound leaves room for
        # a busy machine.
        self.assertGreaterEqual(given_up - arrived, PROBE_TIMEOUT - 0.5)
        self.assertLessEqual(given_up - arrived, PROBE_TIMEOUT + 1.5)
        wait_for_text(self.app.window(), EMPTY_ON_SCREEN)

    def test_offline_view_shows_the_saved_day_and_shortcuts_still_navigate(self):
        self.enterContext(panel_port_closed())  # between the runs, no other test's panel
        # First run: the panel saves the day.
        with PanelServer(port=ADMIN_PORT) as panel:
            panel.page("/", reporting_page(
                f"attempt('save_snapshot', {{json: {json.dumps(json.dumps(SNAPSHOT, ensure_ascii=False))}}})"
                ".then(report);"))
            self.app.start()
            self.assertEqual(panel.next_report(), {"ok": True, "value": None})
            self.app.stop()

        # Second run without network: the saved day is shown, row by row.
        self.app.start()
        wait_for_text(self.app.wait_ready(), SNAPSHOT_ON_SCREEN)
        self.app.screenshot("offline-with-snapshot")

        # The panel comes back; Control+2 opens its cash desk from the offline view.
        panel = self.panel()
        panel.page("/cash", reporting_page("report({path: location.pathname});"))
        subprocess.run(["xdotool", "key", "ctrl+2"], check=True)
        self.assertEqual(panel.next_report(), {"path": "/cash"})

    def test_print_button_opens_the_print_dialog(self):
        self.enterContext(panel_port_closed())
        self.app.start()
        window = self.app.wait_ready()
        wait_for_text(window, EMPTY_ON_SCREEN)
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
