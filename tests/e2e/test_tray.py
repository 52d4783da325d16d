"""The tray item, its menu and the hide-on-close rule, in the real program."""

import os
import struct
import unittest

import dbus

from dbus_standins import StandIn, TrayMenu, program_tray_menu
from tressio_e2e import ADMIN_PORT, App, PanelServer, reporting_page, request_close, wait_until

ITEM_ID = "ru.tressio.desktop"
ITEM_PATH = "/org/ayatana/NotificationItem/ru_tressio_desktop"
OPEN = "Открыть Трессио"
QUIT = "Выйти"

# Reports once per load with a token of that load, and whenever the page is shown or hidden.
PANEL_SCRIPT = """
const token = String(Math.random());
report({loaded: token});
document.addEventListener('visibilitychange', () => report({token, state: document.visibilityState}));
"""


def click_quit(menu):
    # The program answers the click before it ends.
    menu.click(QUIT)


def png_size(path):
    with open(path, "rb") as png:
        header = png.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file"
    return struct.unpack(">II", header[16:24])


class TrayTest(unittest.TestCase):
    def setUp(self):
        self.watcher = StandIn("watcher")
        self.watcher.start()
        self.addCleanup(self.watcher.stop)
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.panel.page("/", reporting_page(PANEL_SCRIPT))

    def start_app(self):
        app = App()
        self.addCleanup(app.close)
        app.start()
        return app, app.wait_ready()

    def registered_item(self):
        """The running program's item as registered with the watcher (which may not yet
        have noticed that an earlier run has ended): {"service", "path", "sender"}."""
        bus = dbus.SessionBus()
        try:
            return self.watcher.wait_for(lambda record: next(
                (item for item in record["items"] if bus.name_has_owner(item["service"])), None), timeout=20)
        except TimeoutError:
            raise AssertionError("the tray item never registered with the watcher") from None

    def tray_menu(self, app):
        """The menu of the program's item, found on the bus by the program's process id, so
        that only the registration test depends on the item registering with the watcher."""
        return program_tray_menu(app.process.pid, ITEM_PATH)

    def hide(self, app, window):
        request_close(window)
        wait_until(lambda: not app.is_viewable(window), what="the window to hide")
        self.assertIsNone(app.process.poll(), "closing the window must not end the program")

    def test_item_registers_with_the_two_entry_menu(self):
        app, window = self.start_app()
        item = self.registered_item()
        self.assertEqual(item["path"], ITEM_PATH)

        menu = TrayMenu(item["service"], item["path"])
        entries = [(entry["label"], entry["enabled"], entry["visible"], entry["type"]) for entry in menu.entries()]
        self.assertEqual(entries, [(OPEN, True, True, "standard"), (QUIT, True, True, "standard")])
        properties = menu.item_properties
        self.assertEqual(properties["Id"], ITEM_ID)
        self.assertEqual(properties["Status"], "Active")
        self.assertEqual(properties.get("XAyatanaLabel", ""), "", "no text beside the icon")
        # The icon is the program's 32 by 32 window icon, written where the tray host looks.
        icon = os.path.join(properties["IconThemePath"], properties["IconName"] + ".png")
        self.assertEqual(png_size(icon), (32, 32))

        self.assertTrue(app.is_viewable(window))
        self.assertEqual(app.log_lines(), ["запуск", "окно и трей созданы"])

    def test_quit_ends_the_program_with_status_zero(self):
        for hidden in (False, True):
            with self.subTest(hidden=hidden):
                app, window = self.start_app()
                if hidden:
                    self.hide(app, window)
                click_quit(self.tray_menu(app))
                self.assertEqual(app.wait_for_exit(), 0)
                self.assertEqual(app.stderr, b"")
                self.assertEqual(app.log_lines(), ["запуск", "окно и трей созданы"])

    def test_close_hides_and_open_brings_back_the_same_page(self):
        app, window = self.start_app()
        token = self.panel.next_report()["loaded"]
        loads = self.panel.requests.count("/")

        self.hide(app, window)
        self.assertEqual(self.panel.next_report(), {"token": token, "state": "hidden"})
        self.assertEqual(self.tray_menu(app).labels(), [OPEN, QUIT], "the tray item stays")

        self.tray_menu(app).click(OPEN)
        wait_until(lambda: app.is_viewable(window), what="the window to show again")
        self.assertEqual(app.window(), window, "the same window, not a new one")
        self.assertEqual(self.panel.next_report(), {"token": token, "state": "visible"},
                         "the page that was hidden is shown again, not reloaded")
        self.assertEqual(self.panel.requests.count("/"), loads)
        self.assertIsNone(app.process.poll())
        self.assertEqual(app.log_lines(), ["запуск", "окно и трей созданы"])


if __name__ == "__main__":
    unittest.main()
