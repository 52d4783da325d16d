"""The program under GNOME Shell 43 on X11, the default desktop of Debian 12, with the
AppIndicator extension that gives it a tray. Every check reads the shell's own state or
the screen, with mutter's focus-stealing prevention in force."""

import unittest

from desktop_shells import GnomeShell, ShellChecks


class GnomeTest(ShellChecks):
    shell_class = GnomeShell

    def test_what_gnome_shows(self):
        self.run_checks([
            ("the window opens with the focus", self.check_opens_with_focus),
            ("the shell knows the window as the desktop file's", self.check_known_as_the_desktop_file),
            ("the shell's watcher has the tray icon, and the top bar shows it", self.check_tray_icon),
            ("Открыть Трессио brings the hidden window back with the focus", self.check_tray_open),
            ("Ctrl+1 over another program brings the window forward", self.check_shortcut),
            ("a section's action over another program brings the window forward", self.check_desktop_action),
            ("a panel notification is a banner of the shell's own server", self.check_notification),
            ("a click on the banner brings the hidden window forward and reaches the page",
             self.check_notification_click),
            ("a click on the banner's button reaches the page", self.check_notification_action),
            ("the menu's second entry quits", self.check_tray_quit),
        ])


if __name__ == "__main__":
    unittest.main()
