"""The program under KDE Plasma 5.27's compositor on Wayland (kwin_wayland on a virtual output)
with the real desktop portal and its KDE back end. Each check reads KWin's own account (its
scripting), the portal back end's, or the accelerator daemon's."""

import unittest

import dbus

from desktop_shells import APP_ID, KdeWayland, ShellChecks
from tressio_e2e import wait_until

SHORTCUT_IDS = ["new-appointment", "clients", "calendar", "cash", "today"]


def program_lines(app):
    """The log without GTK's complaint about the virtual output's missing input seat."""
    return [line for line in app.log_lines() if not line.startswith("критическая ошибка библиотеки: ")]


class KdeWaylandTest(ShellChecks):
    shell_class = KdeWayland

    def check_active_wayland_window(self):
        window = self.shell.active_window()
        self.assertEqual(window, {"resourceClass": APP_ID, "desktopFileName": APP_ID, "wayland": True})

    def check_bound_through_the_portal(self):
        # KDE's back end was asked, for the program's session, to bind the five shortcuts.
        log = self.shell.log("xdg-desktop-portal-kde")
        binds = [line for line in log.splitlines() if "shortcuts:" in line]
        self.assertEqual(len(binds), 1, log)
        for shortcut_id in SHORTCUT_IDS:
            self.assertIn(f'"{shortcut_id}"', binds[0])

    def check_shortcuts_log(self):
        # Plasma 5.27's back end answers the binding with success and binds none of the five
        # (it keeps only shortcuts given when the session is created, which the portal does
        # not pass on): the accelerator daemon has no component for them, so no key and no
        # invokeShortcut reaches the program. It keeps the keys of its own windows, and says so.
        daemon = dbus.Interface(dbus.SessionBus().get_object(KdeWayland.ACCELERATORS, "/kglobalaccel"),
                                "org.kde.KGlobalAccel")
        components = [str(component[0]) for component in daemon.allMainComponents()]
        self.assertIn("kwin", components)
        self.assertFalse([name for name in components if "tressio" in name.lower()], components)
        wait_until(lambda: len(program_lines(self.app)) == 3, what="the log line about the shortcuts")
        line = program_lines(self.app)[2]
        self.assertTrue(line.startswith("горячие клавиши работают, только пока окно в фокусе: "
                                         "the desktop portal bound none of the shortcuts; "
                                         "keys of the program's own windows instead"), line)
        self.assertIn(f"«gapplication action {APP_ID} <new-appointment|clients|calendar|cash|today>»", line)

    def test_what_kde_on_wayland_shows(self):
        self.run_checks([
            ("the window opens active, a Wayland window known as the desktop file's", self.check_active_wayland_window),
            ("the program asks the real portal for the five shortcuts", self.check_bound_through_the_portal),
            ("the portal bound nothing: the window's own keys, and the log says so", self.check_shortcuts_log),
        ])


if __name__ == "__main__":
    unittest.main()
