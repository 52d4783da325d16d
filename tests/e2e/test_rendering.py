"""The panel's page as the screen shows it, with the engine settings the program uses for
its one resident page: CSS animations run, and the page scrolls and repaints."""

import subprocess
import time
import unittest

from tressio_e2e import ADMIN_PORT, App, PanelServer, reporting_page, wait_until

# A box whose colour flips between two colours by an opacity animation (a layer the engine
# would composite), and far below it a band of a third colour, seen only once scrolled.
PAGE = """
<style>
  body { margin: 0; height: 6000px; }
  #under { position: absolute; top: 20px; left: 20px; width: 200px; height: 200px; background: #DC2626; }
  #over { position: absolute; top: 20px; left: 20px; width: 200px; height: 200px; background: #2563EB;
          animation: flip 0.8s steps(2, jump-none) infinite; }
  @keyframes flip { from { opacity: 0; } to { opacity: 1; } }
  #band { position: absolute; top: 5600px; left: 0; width: 100%; height: 400px; background: #16A34A; }
</style>
<div id="under"></div><div id="over"></div><div id="band"></div>
"""
RED, BLUE, GREEN = "#DC2626", "#2563EB", "#16A34A"


def colours_in(window):
    histogram = subprocess.run(["import", "-window", window, "-depth", "8", "-format", "%c", "histogram:info:-"],
                               capture_output=True, text=True).stdout.upper()
    return {colour for colour in (RED, BLUE, GREEN) if colour in histogram}


class RenderingTest(unittest.TestCase):
    def test_animation_runs_and_the_page_scrolls(self):
        panel = PanelServer(ADMIN_PORT)
        self.addCleanup(panel.close)
        panel.page("/", reporting_page("addEventListener('load', () => report({loaded: true}));") + PAGE)
        app = App()
        self.addCleanup(app.close)
        app.start()
        self.assertEqual(panel.next_report(timeout=60), {"loaded": True})
        window = app.window()

        seen = set()
        deadline = time.monotonic() + 20
        while not {RED, BLUE} <= seen and time.monotonic() < deadline:
            seen |= colours_in(window)
            time.sleep(0.1)
        self.assertEqual(seen & {RED, BLUE}, {RED, BLUE}, "the animation's two frames")
        self.assertNotIn(GREEN, seen, "the band far down the page is not on screen before scrolling")
        app.screenshot("rendering-top")

        wait_until(lambda: subprocess.run(["xdotool", "windowfocus", "--sync", window]).returncode == 0, 10)
        subprocess.run(["xdotool", "key", "End"], check=True)
        wait_until(lambda: GREEN in colours_in(window), 15, what="the band scrolled into view")
        app.screenshot("rendering-scrolled")


if __name__ == "__main__":
    unittest.main()
