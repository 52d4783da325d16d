"""The whole-day benchmark's stand-in panel still works in the real program: it is built
from its npm packages, the launch page finds it, it paints its calendar and saves the day."""

import json
import os
import sys
import unittest

from tressio_e2e import ADMIN_PORT, App, PortHold, wait_until

sys.path.insert(0, os.path.join(os.environ["TRESSIO_SOURCE_DIR"], "bench"))
import day  # noqa: E402


class BenchPanelTest(unittest.TestCase):
    def test_panel_paints_its_calendar_and_saves_the_day(self):
        try:
            folder = day.build_panel(os.path.join(os.environ["TRESSIO_BUILD_DIR"], "bench"))
        except day.PanelUnavailable as failure:
            # Only a machine that cannot reach the npm registry at all is excused.
            if failure.is_network_failure():
                self.skipTest(f"the npm registry cannot be reached: {failure}")
            raise
        hold = PortHold(ADMIN_PORT)
        self.addCleanup(hold.release)
        panel = day.Panel(os.path.realpath(folder), ADMIN_PORT)
        self.addCleanup(panel.close)
        app = App()
        self.addCleanup(app.close)
        app.start()

        panel.ready("/calendar", timeout=60)
        wait_until(lambda: os.path.exists(app.snapshot_path), timeout=20, what="the saved day")
        with open(app.snapshot_path, encoding="utf-8") as saved:
            snapshot = json.load(saved)
        self.assertEqual(snapshot["salon"], "Бархат")
        self.assertEqual(len(snapshot["items"]), 40)


if __name__ == "__main__":
    unittest.main()
