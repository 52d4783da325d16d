"""The real program on a Wayland session (weston, headless), with and without the desktop
portal's global shortcuts."""

import subprocess
import time
import unittest

from portal_standin import PortalStandIn
from tressio_e2e import ADMIN_PORT, App, PanelServer, reporting_page, wait_until
from dbus_standins import TrayMenu, find_tray_item
from wayland_session import Weston

# The panel's navigation function reports every route it has been asked for so far, and
# whether the page was visible at that moment.
PANEL_SCRIPT = """
const routes = [];
window.velmoNavigate = route => {
  routes.push(route);
  report({routes, visibility: document.visibilityState});
};
report({loaded: true});
"""

# id, preferred trigger, route
SHORTCUTS = [
    ("new-appointment", "CTRL+n", "/calendar/new"),
    ("clients", "CTRL+f", "/clients"),
    ("calendar", "CTRL+1", "/calendar"),
    ("cash", "CTRL+2", "/cash"),
    ("today", "CTRL+t", "/calendar/today"),
]


def program_lines(app):
    """The log without GTK's complaints about the headless compositor, which has no input
    seat (gdk_seat_get_keyboard and the like assert on that); a real session has one."""
    return [line for line in app.log_lines() if not line.startswith("критическая ошибка библиотеки: ")]


class WaylandTest(unittest.TestCase):
    def setUp(self):
        self.weston = Weston()
        self.addCleanup(self.weston.close)
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.panel.page("/", reporting_page(PANEL_SCRIPT))

    def start(self, keep_x_display=False):
        """The program on the compositor; without keep_x_display it has no X display at all."""
        app = App(env=self.weston.client_env())
        if not keep_x_display:
            app.env.pop("DISPLAY", None)
        self.addCleanup(app.close)
        app.start()
        app.wait_for_log("окно и трей созданы")
        self.assertEqual(self.panel.next_report(), {"loaded": True}, self.weston.log())
        return app

    def next_routes(self):
        report = self.panel.next_report()
        self.assertIn("routes", report, report)
        return report["routes"], report["visibility"]

    def test_portal_shortcuts_navigate_once_per_press(self):
        with PortalStandIn() as portal:
            app = self.start()
            record = portal.wait_for(lambda record: record["binds"] and record)
            self.assertEqual(record["registered"], ["ru.tressio.desktop"])
            self.assertEqual(len(record["sessions"]), 1)
            bind = record["binds"][0]
            self.assertEqual(bind["session"], record["sessions"][0]["handle"])
            self.assertEqual([(shortcut_id, properties["preferred_trigger"])
                              for shortcut_id, properties in bind["shortcuts"]],
                             [(shortcut_id, trigger) for shortcut_id, trigger, _ in SHORTCUTS])
            self.assertTrue(all(properties["description"] for _, properties in bind["shortcuts"]))

            expected = []
            for number, (shortcut_id, _, route) in enumerate(SHORTCUTS):
                with self.subTest(shortcut=shortcut_id):
                    # Held: the portal repeats Activated before Deactivated; one press counts.
                    portal.press(shortcut_id, token=f"activation-{number}", repeats=2)
                    expected.append(route)
                    routes, visibility = self.next_routes()
                    self.assertEqual(routes, expected)
                    self.assertEqual(visibility, "visible")
            # Pressed again after the release, it counts again.
            portal.press("cash")
            self.assertEqual(self.next_routes()[0], expected + ["/cash"])
            self.assertEqual(program_lines(app), ["запуск", "окно и трей созданы"])

            # Quitting ends the portal session too.
            service, path = find_tray_item("ru.tressio.desktop")
            TrayMenu(service, path).click("Выйти")
            self.assertEqual(app.wait_for_exit(), 0)
            portal.wait_for(lambda record: record["closed"] == [bind["session"]])

    def test_a_refused_binding_or_session_is_not_fatal(self):
        # A binding answered with success but binding none of ours (Plasma 5.27), or no session,
        # leaves the keys of the program's own windows; some left out is the user's choice in
        # the desktop's dialog.
        for refused, logged in (({"bind_response": 1}, False), ({"session_response": 2}, True),
                                ({"bound_only": []}, True), ({"bound_only": ["elsewhere"]}, True),
                                ({"bound_only": ["cash"]}, False)):
            with self.subTest(**refused), PortalStandIn(**refused) as portal:
                app = self.start()
                try:
                    portal.wait_for(lambda record: record["binds"] or record["sessions"])
                    if logged:
                        wait_until(lambda: len(program_lines(app)) == 3, what="the log line about the shortcuts")
                        self.assertEqual(len([line for line in program_lines(app)
                                              if line.startswith("горячие клавиши работают, только пока окно "
                                                                 "в фокусе: ")]), 1,
                                         program_lines(app))
                    else:
                        time.sleep(1)  # the answer to the binding, which is to add nothing to the log
                        self.assertEqual(program_lines(app), ["запуск", "окно и трей созданы"])
                    self.assertIsNone(app.process.poll())
                finally:
                    # A second run would hand over to one left running.
                    app.close()
                    self.panel.reports.queue.clear()

    def test_without_the_portal_x11_grabs_through_xwayland_work_while_focused(self):
        app = self.start(keep_x_display=True)
        lines = program_lines(app)
        self.assertEqual(len(lines), 3, lines)
        self.assertTrue(lines[0] == "запуск" and lines[2] == "окно и трей созданы", lines)
        self.assertTrue(lines[1].startswith("горячие клавиши работают, только пока окно в фокусе: "), lines)
        # The X display of this test stands in for XWayland.
        subprocess.run(["xdotool", "key", "ctrl+2"], check=True)
        self.assertEqual(self.next_routes()[0], ["/cash"])

    def test_without_portal_or_x_display_the_program_runs_without_shortcuts(self):
        app = self.start()
        lines = program_lines(app)
        self.assertEqual(len(lines), 3, lines)
        self.assertTrue(lines[1].startswith("глобальные горячие клавиши недоступны: "), lines)
        # The launch page found the panel (start() saw it load) and the tray works.
        service, path = find_tray_item("ru.tressio.desktop")
        menu = TrayMenu(service, path)
        self.assertEqual(menu.labels(), ["Открыть Трессио", "Выйти"])
        menu.click("Выйти")
        self.assertEqual(app.wait_for_exit(), 0)


if __name__ == "__main__":
    unittest.main()
