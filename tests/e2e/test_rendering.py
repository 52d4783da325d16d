"""The panel's page as the screen shows it, with the engine settings the program uses for
its one resident page: CSS animations run, and the page scrolls and repaints. The window's
own process draws without GL, and hands the user's environment on."""

import os
import subprocess
import time
import unittest

from tressio_e2e import (ADMIN_PORT, App, PanelServer, colour_histogram, install_scheme_handler, reporting_page,
                         wait_until, web_processes)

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
    histogram = colour_histogram(window)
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



class PrintingTest(unittest.TestCase):
    def test_the_page_prints_what_it_shows(self):
        panel = PanelServer(ADMIN_PORT)
        self.addCleanup(panel.close)
        panel.page("/", reporting_page("addEventListener('load', () => { report({loaded: true}); print(); });")
                   + f'<div style="width:300px;height:200px;background:{BLUE}"></div><p>Записи на 12 марта</p>')
        app = App()
        self.addCleanup(app.close)
        app.start()
        self.assertEqual(panel.next_report(timeout=60), {"loaded": True})
        main = app.window()

        def print_dialog():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.process.pid)],
                                   capture_output=True, text=True).stdout.split()
            return next((window for window in found if window != main), None)

        dialog = wait_until(print_dialog, 20, what="the print dialog")
        app.screenshot("printing-dialog")
        # The desktop's one printer here is "Print to File", which writes output.pdf.
        wait_until(lambda: subprocess.run(["xdotool", "windowfocus", "--sync", dialog]).returncode == 0, 10)
        subprocess.run(["xdotool", "key", "Down", "Return"], check=True)
        output = os.path.join(app.root, "output.pdf")
        wait_until(lambda: subprocess.run(["pdftotext", output, "-"], capture_output=True).returncode == 0, 30,
                   what="the printed file")
        text = subprocess.run(["pdftotext", output, "-"], capture_output=True, text=True).stdout
        self.assertIn("Записи на 12 марта", text)
        page = os.path.join(app.root, "printed")
        subprocess.run(["pdftoppm", "-r", "40", "-png", "-singlefile", output, page], check=True)
        self.assertIn(BLUE, colour_histogram(image=page + ".png"))


def maps_gl_driver(pid):
    """Whether the process has a GL driver loaded (Mesa's, for any GPU or for llvmpipe)."""
    with open(f"/proc/{pid}/maps") as maps:
        return any(line.rstrip().endswith("_dri.so") for line in maps)


def environment_of(path):
    with open(path) as dump:
        return dict(line.rstrip("\n").split("=", 1) for line in dump if "=" in line)


class GraphicsDriverTest(unittest.TestCase):
    def test_the_window_process_loads_no_gl_driver_and_others_get_the_users_environment(self):
        panel = PanelServer(ADMIN_PORT)
        self.addCleanup(panel.close)
        panel.page("/", reporting_page("addEventListener('load', () => report({loaded: true}));")
                   + '<a href="tel:+79000000001" style="position:fixed;inset:0;display:block">позвонить</a>')
        # A setting of the user's own that the program changes for itself only while it starts.
        app = App(env={"GDK_GL": "gles"})
        self.addCleanup(app.close)
        dialer = install_scheme_handler(app.home, "tel")
        app.start()
        self.assertEqual(panel.next_report(timeout=60), {"loaded": True})
        window = app.window()

        self.assertFalse(maps_gl_driver(app.process.pid), "the window's process has a GL driver loaded")
        # The web process still opens its EGL display with the driver, as the engine needs.
        self.assertTrue(any(maps_gl_driver(pid) for pid in web_processes(app)))

        subprocess.run(["xdotool", "mousemove", "--window", window, "300", "300", "click", "1"], check=True)
        wait_until(lambda: os.path.exists(dialer), 10, what="the dialer")  # written after the environment
        environment = environment_of(dialer + ".env")
        self.assertEqual(environment.get("GDK_GL"), "gles")
        self.assertNotIn("__EGL_VENDOR_LIBRARY_FILENAMES", environment)


if __name__ == "__main__":
    unittest.main()
