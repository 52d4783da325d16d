"""Starting and ending the real program."""

import os
import signal
import subprocess
import unittest

from tressio_e2e import App, closed_port, wait_until


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.app = App()

    def tearDown(self):
        self.app.close()

    def test_window_opens_on_the_embedded_page(self):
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

        # Nothing answers at the panel's address (the tests' admin port is closed here), so
        # the launch page from the embedded table ends on its offline view.
        wait_until(lambda: self.has_accent_pixels(window), 20, what="the launch page to render")
        self.app.screenshot("startup-offline")

    def has_accent_pixels(self, window):
        # The retry button and the logo use the accent colour #7C3AED.
        histogram = subprocess.run(
            ["import", "-window", window, "-depth", "8", "-format", "%c", "histogram:info:-"],
            capture_output=True, text=True).stdout.upper()
        return "#7C3AED" in histogram

    def test_window_cannot_be_made_smaller_than_its_minimum(self):
        self.app.start()
        window = self.app.wait_ready()
        subprocess.run(["xdotool", "windowsize", window, "600", "400"], check=True)
        wait_until(lambda: self.app.geometry(window) != (1280, 860), 5, what="the resize")
        width, height = self.app.geometry(window)
        self.assertGreaterEqual(width, 980)
        self.assertGreaterEqual(height, 640)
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

    def test_without_a_display_the_start_fails_with_status_1(self):
        del self.app.env["DISPLAY"]
        self.app.start()
        self.assertEqual(self.app.wait_for_exit(), 1)
        self.assertEqual(self.app.stderr, b"")
        lines = self.app.log_lines()
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual(lines[0], "запуск")
        self.assertTrue(lines[1].startswith("FATAL: не удалось запустить приложение: "), lines[1])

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
