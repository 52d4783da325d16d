"""Starting and ending the real program."""

import contextlib
import os
import signal
import subprocess
import time
import unittest

from Xlib import X

from tressio_e2e import App, KeyGrab, page_text, panel_port_closed, wait_until


def without_display(app):
    del app.env["DISPLAY"]
    return contextlib.nullcontext()


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.close)

    def test_window_opens_on_the_embedded_page(self):
        self.enterContext(panel_port_closed())
        self.app.start()
        window = self.app.wait_ready()
        self.assertEqual(self.app.log_lines(), ["запуск", "окно и трей созданы"])
        self.assertTrue(self.app.is_viewable(window))
        self.assertEqual(self.app.geometry(window), (1280, 860))

        hints = subprocess.run(["xprop", "-id", window, "WM_NORMAL_HINTS", "WM_CLASS"],
                               capture_output=True, text=True).stdout
        self.assertIn("minimum size: 980 by 640", hints)
        self.assertNotIn("maximum size", hints)
        self.assertIn('"ru.tressio.desktop"', hints)

        # Nothing answers at the panel's address, so the launch page from the embedded
        # table ends on its offline view (the splash shows none of these texts).
        wait_until(lambda: all(text in page_text(window) for text in ("Нет соединения", "Нет сохранённых записей")),
                   20, interval=0.2, what="the offline view")
        self.app.screenshot("startup-offline")

    def test_window_cannot_be_made_smaller_than_its_minimum(self):
        self.app.start()
        window = self.app.wait_ready()
        subprocess.run(["xdotool", "windowsize", window, "600", "400"], check=True)
        # Without a window manager the X server takes the size as asked, and the program
        # answers by growing the window back to its minimum.
        wait_until(lambda: self.app.geometry(window) != (1280, 860), 5, what="the resize")
        wait_until(lambda: self.app.geometry(window) == (980, 640), 5, what="the minimum size back")
        time.sleep(0.5)
        self.assertEqual(self.app.geometry(window), (980, 640))
        subprocess.run(["xdotool", "windowsize", window, "1700", "1000"], check=True)
        wait_until(lambda: self.app.geometry(window) == (1700, 1000), 5, what="the enlargement")

    def test_sigterm_and_sigint_end_cleanly(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                app = App()
                try:
                    app.start()
                    app.wait_ready()
                    app.process.send_signal(sig)
                    self.assertEqual(app.wait_for_exit(), 0)
                    self.assertEqual(app.stderr, b"")
                finally:
                    app.close()

    def test_a_start_that_cannot_build_the_shell_fails_with_status_1(self):
        # The cause lies outside the program; each ends the start the same way.
        causes = {
            "no display": without_display,
            "Control+N taken by another program": lambda app: KeyGrab("n", X.ControlMask),
            "Control+T taken by another program": lambda app: KeyGrab("t", X.ControlMask),
        }
        for cause, arrange in causes.items():
            app = App()
            self.addCleanup(app.close)
            with self.subTest(cause=cause), arrange(app):
                app.start()
                self.assertEqual(app.wait_for_exit(), 1)
                self.assertEqual(app.stderr, b"")
                lines = app.log_lines()
                self.assertEqual(len(lines), 2, lines)
                self.assertEqual(lines[0], "запуск")
                prefix = "FATAL: не удалось запустить приложение: "
                self.assertTrue(lines[1].startswith(prefix) and lines[1] != prefix, lines[1])

    def test_log_in_an_unwritable_place_changes_nothing(self):
        self.app.env["TMPDIR"] = os.path.join(self.app.root, "missing")
        self.app.start()
        self.app.window()
        self.assertIsNone(self.app.process.poll())
        self.app.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait_for_exit(), 0)
        self.assertFalse(os.path.exists(self.app.env["TMPDIR"]))


if __name__ == "__main__":
    unittest.main()
