"""The desktop's way in: the five sections as actions of org.freedesktop.Application on the
program's bus name (the desktop file's actions, a dock's menu, `gapplication action`), and
D-Bus activation, where the session bus starts the program for such a call."""

import os
import subprocess
import unittest

from routes_panel import RoutesPanelCase
from tressio_e2e import end_bus_service, end_process, private_session_bus, reporting_page, request_close, wait_until

APP_ID = "ru.tressio.desktop"
ACTIONS = {"new-appointment": "/calendar/new", "clients": "/clients", "calendar": "/calendar", "cash": "/cash",
           "today": "/calendar/today"}


def gapplication(*args, env=None):
    return subprocess.run(["gapplication", *args], capture_output=True, text=True, env=env, timeout=30)


class DesktopActionTest(RoutesPanelCase):
    def test_each_action_opens_its_section_as_its_shortcut_does(self):
        window = self.start_program()

        request_close(window)
        wait_until(lambda: not self.app.is_viewable(window), what="the window to hide")
        for action in ACTIONS:
            result = gapplication("action", APP_ID, action)
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.routes_until("/calendar/today"), list(ACTIONS.values()))
        self.assertTrue(self.app.is_viewable(window), "the hidden window came back")

        # Names that are not the program's actions, and calls of the wrong shape, are refused
        # and change nothing.
        def activate_action(*args):
            return subprocess.run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", "/ru/tressio/desktop",
                                   "--method", "org.freedesktop.Application.ActivateAction", *args],
                                  capture_output=True, text=True, timeout=30)
        for wrong in ("Calendar", "quit", "calendar ", "", "new-appointment\n"):
            with self.subTest(action=wrong):
                result = activate_action(wrong, "[]", "{}")
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("no action", result.stderr)
        for wrong in (["calendar"], ["calendar", "{}", "[]"]):
            with self.subTest(call=wrong):
                self.assertNotEqual(activate_action(*wrong).returncode, 0)
        # A parameter, or platform data of the wrong types, is not the program's to use: ignored.
        result = activate_action("calendar", "[<1>]", "{'activation-token': <42>, 'desktop-startup-id': <[1]>}")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.routes_until("/calendar")[-1:], ["/calendar"])
        # Activate and Open only bring the window forward.
        self.assertEqual(gapplication("launch", APP_ID).returncode, 0)
        self.assertEqual(gapplication("launch", APP_ID, "file:///etc/passwd").returncode, 0)
        self.assertEqual(gapplication("action", APP_ID, "cash").returncode, 0)
        self.assertEqual(self.routes_until("/cash"), list(ACTIONS.values()) + ["/calendar", "/cash"])
        self.assertEqual(self.app.log_lines(), ["запуск", "окно и трей созданы"])

    def test_the_bus_starts_the_program_for_an_action_and_the_section_opens(self):
        # A session bus that knows the program as a D-Bus service, as the package installs it.
        services = os.path.join(self.app.root, "services")
        os.makedirs(services)
        with open(os.path.join(services, APP_ID + ".service"), "w", encoding="utf-8") as service:
            service.write(f"[D-BUS Service]\nName={APP_ID}\nExec={os.path.abspath(self.app.binary)}\n")
        bus, address = private_session_bus(self.app.env, [services])
        self.addCleanup(end_process, bus)
        self.addCleanup(end_bus_service, APP_ID, address)
        env = dict(self.app.env, DBUS_SESSION_BUS_ADDRESS=address)

        # The call waits while the bus starts the program; it is answered once the name is owned,
        # before the window exists, and the section opens once the page can open it: the launch
        # page goes to the panel's address of the section.
        self.panel.page("/calendar", reporting_page("report({opened: location.pathname});"))
        result = gapplication("action", APP_ID, "calendar", env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        window = self.app.window()
        self.assertEqual(self.panel.next_report(), {"opened": "/calendar"})
        # The probe asks for "/"; the panel's home may be asked for once more when the probe's
        # answer beats the section to the launch page (the request waits for the page's load to
        # finish), but the page that stays is the section's.
        requests = list(self.panel.requests)
        self.assertIn(requests.count("/"), (1, 2), requests)
        self.assertLess(len(requests) - 1 - requests[::-1].index("/"), requests.index("/calendar"), requests)
        self.assertTrue(self.app.is_viewable(window))
        self.assertEqual(self.app.log_lines(), ["запуск", "окно и трей созданы"])


if __name__ == "__main__":
    unittest.main()
