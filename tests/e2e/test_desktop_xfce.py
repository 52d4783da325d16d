"""The program under Xfce 4.18 on X11: xfwm4, the panel's status tray and xfce4-notifyd.
Every check reads the shell's own state or the screen."""

import unittest

from desktop_shells import ShellChecks, Xfce


class XfceTest(ShellChecks):
    shell_class = Xfce

    def test_what_xfce_shows(self):
        self.run_checks([
            ("the window opens with the focus", self.check_opens_with_focus),
            ("the panel's tray has the icon and shows it", self.check_tray_icon),
            ("Открыть Трессио brings the hidden window back with the focus", self.check_tray_open),
            ("Ctrl+1 over another program brings the window forward", self.check_shortcut),
            ("a section's action over another program brings the window forward", self.check_desktop_action),
            ("a panel notification is a banner of xfce4-notifyd", self.check_notification),
            # No row for a click on the banner itself: xfce4-notifyd 0.7 has no default action,
            # and such a click closes the banner as dismissed (NotificationClosed, reason 2),
            # which is what its close button sends too.
            ("a click on the banner's button reaches the page", self.check_notification_action),
            ("the menu's second entry quits", self.check_tray_quit),
        ])


if __name__ == "__main__":
    unittest.main()
