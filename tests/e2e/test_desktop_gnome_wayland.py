"""The program under GNOME Shell 43 on Wayland, the default session of Debian 12, with the
AppIndicator extension and XWayland; GTK opens the window on Wayland there. GNOME 43 has no
global-shortcuts portal. Every check reads the shell's own state or the screen."""

import subprocess
import unittest

from desktop_shells import APP_ID, GnomeShellWayland, ShellChecks
from tressio_e2e import wait_until


class GnomeWaylandTest(ShellChecks):
    shell_class = GnomeShellWayland

    def check_a_wayland_window(self):
        self.assertEqual(self.shell.focused_window()["client-type"], 0, "a Wayland client, not an X11 one")

    def check_shortcuts_log(self):
        lines = self.app.log_lines()
        self.assertEqual(len(lines), 3, lines)
        self.assertTrue(lines[1].startswith("горячие клавиши работают, только пока окно в фокусе: "), lines)
        self.assertIn(f"«gapplication action {APP_ID} <new-appointment|clients|calendar|cash|today>» "
                      "(README, «X11 and Wayland»)", lines[1])

    def check_shortcut_in_the_window(self):
        wait_until(self.in_front, what="the window to have the focus")
        # Other modifiers, or none, are not the shortcut; one press opens the section once.
        subprocess.run(["xdotool", "key", "ctrl+shift+2", "2", "ctrl+2"], check=True)
        self.assertEqual(self.next_report("routes", "/cash")["routes"], ["/cash"])


    def test_what_gnome_on_wayland_shows(self):
        self.run_checks([
            ("the window opens with the focus", self.check_opens_with_focus),
            ("the window is a Wayland one", self.check_a_wayland_window),
            ("the shell knows the window as the desktop file's", self.check_known_as_the_desktop_file),
            ("the log says the shortcuts work in the window only, and where to get them back",
             self.check_shortcuts_log),
            ("Ctrl+2 in the window opens the cash desk", self.check_shortcut_in_the_window),
            ("the shell's watcher has the tray icon, and the top bar shows it", self.check_tray_icon),
            # GNOME 43 gives a Wayland window the focus only with an activation token, which
            # neither `gapplication action` nor its notification server (no ActivationToken
            # signal) hands over: these open the section, or fire the page's click, and the shell
            # leaves the other program in front.
            ("a section's action over another program opens the section", self.open_section_by_action),
            ("a panel notification is a banner of the shell's own server", self.check_notification),
            ("a click on the banner reaches the page", self.click_banner),
            ("a click on the banner's button reaches the page", self.check_notification_action),
            ("the menu's second entry quits", self.check_tray_quit),
        ])


if __name__ == "__main__":
    unittest.main()
