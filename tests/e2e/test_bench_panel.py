"""The whole-day benchmark's stand-in panel still works in the real program: it is built
from its npm packages, the launch page finds it, it paints its calendar and saves the day.
A second start in the same home takes the panel's static files from the disk cache, as a
salon's program does every morning."""

import json
import os
import shutil
import sys
import tempfile
import unittest

from tressio_e2e import ADMIN_PORT, App, PortHold, wait_until

sys.path.insert(0, os.path.join(os.environ["TRESSIO_SOURCE_DIR"], "bench"))
import day  # noqa: E402


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(parent, name)) for parent, _, names in os.walk(folder) for name in names)


class BenchPanelTest(unittest.TestCase):
    def setUp(self):
        try:
            folder = day.build_panel(os.path.join(os.environ["TRESSIO_BUILD_DIR"], "bench"))
        except day.PanelUnavailable as failure:
            # Only a machine that cannot reach the npm registry at all is excused.
            if failure.is_network_failure():
                self.skipTest(f"the npm registry cannot be reached: {failure}")
            raise
        hold = PortHold(ADMIN_PORT)
        self.addCleanup(hold.release)
        self.panel = day.Panel(os.path.realpath(folder), ADMIN_PORT)
        self.addCleanup(self.panel.close)

    def start(self, home=None):
        app = App(home=home)
        self.addCleanup(app.close)
        self.panel.drain()
        self.panel.requests.clear()
        app.start()
        self.panel.ready("/calendar", timeout=60)
        return app

    def static_files_asked(self):
        return sorted({path for _, method, path in self.panel.requests if path.startswith("/vendor/")})

    def test_panel_paints_its_calendar_and_saves_the_day(self):
        app = self.start()
        wait_until(lambda: os.path.exists(app.snapshot_path), timeout=20, what="the saved day")
        with open(app.snapshot_path, encoding="utf-8") as saved:
            snapshot = json.load(saved)
        self.assertEqual(snapshot["salon"], "Бархат")
        self.assertEqual(len(snapshot["items"]), 40)

    def test_next_start_takes_the_static_files_from_the_disk_cache(self):
        home = tempfile.mkdtemp(prefix="tressio-e2e-home-")
        self.addCleanup(shutil.rmtree, home, True)
        first = self.start(home)
        self.assertEqual(len(self.static_files_asked()), 2, self.panel.requests)
        # The engine writes its disk cache a moment after a load, not at once: a program
        # ended right after the first paint may leave nothing behind.
        cache = os.path.join(home, ".cache", "ru.tressio.desktop", "webkit", "WebKitCache")
        wait_until(lambda: folder_bytes(cache) > 500_000, timeout=20, what="the panel's files in the disk cache")
        first.close()
        # The panel sends its scripts and styles with max-age=3600 and its pages with no-store.
        self.start(home)
        self.assertEqual(self.static_files_asked(), [])
        pages = [path for _, method, path in self.panel.requests if method == "GET" and path == "/"]
        self.assertEqual(len(pages), 2, "the probe and the page itself come from the panel")


if __name__ == "__main__":
    unittest.main()
