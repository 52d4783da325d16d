"""The user's quit in the real program asks the page first, as a browser does before it closes a
tab; SIGTERM still ends the program at once."""

import time
import unittest

from dbus_standins import StandIn, program_tray_menu
from test_browser_tab import PanelCase, click_middle, next_report_with, press
from tressio_e2e import reporting_page, request_close, wait_until

ITEM_PATH = "/org/ayatana/NotificationItem/ru_tressio_desktop"

BEFORE_UNLOAD_PAGE = reporting_page("""
addEventListener('beforeunload', event => { event.preventDefault(); event.returnValue = ''; });
document.addEventListener('click', () => report({clicked: true}));
report({loaded: true});
""")


class QuitTest(PanelCase):
    def test_quit_asks_a_page_with_unsaved_work_and_staying_keeps_the_program(self):
        self.panel.page("/", BEFORE_UNLOAD_PAGE)
        watcher = StandIn("watcher")
        watcher.start()
        self.addCleanup(watcher.stop)
        app, window = self.start()
        next_report_with(self.panel, "loaded")
        click_middle(window)  # the page has been used: browsers ask only then
        next_report_with(self.panel, "clicked")
        request_close(window)
        wait_until(lambda: not app.is_viewable(window), what="the window to hide")

        menu = program_tray_menu(app.process.pid, ITEM_PATH)
        menu.click("Выйти")
        # The page asks: the window comes back so that the question can be seen.
        wait_until(lambda: app.is_viewable(window), what="the window to show the page's question")
        time.sleep(8)  # the user reads the question; the page waiting for the answer is not stuck
        press(window, "Escape")  # stay on the page
        time.sleep(7)
        self.assertIsNone(app.process.poll(), "staying on the page keeps the program running")
        self.assertFalse([line for line in app.log_lines() if line.startswith("веб-процесс")], app.log_lines())

        menu.click("Выйти")
        time.sleep(1.5)
        press(window, "Return")  # leave the page
        self.assertEqual(app.wait_for_exit(), 0)

    def test_sigterm_still_ends_the_program_at_once(self):
        self.panel.page("/", BEFORE_UNLOAD_PAGE)
        app, window = self.start()
        next_report_with(self.panel, "loaded")
        click_middle(window)
        next_report_with(self.panel, "clicked")
        app.process.terminate()
        self.assertEqual(app.wait_for_exit(timeout=10), 0)



if __name__ == "__main__":
    unittest.main()
