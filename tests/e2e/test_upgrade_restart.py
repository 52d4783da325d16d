"""A package upgrade under the running program: it runs from an installed copy that the test
controls, whose files the test replaces as dpkg does (a new file renamed over the old one), and
moves onto the new files at a moment the user loses nothing, keeping the window as it was."""

import os
import shutil
import signal
import subprocess
import time
import unittest

from test_browser_tab import click_middle, next_report_with, press
from test_quit import BEFORE_UNLOAD_PAGE
from tressio_e2e import ADMIN_PORT, BINARY, App, PanelServer, request_close, reporting_page, wait_until, web_processes

UPGRADED = "программа обновлена: перезапуск"
READY = "окно и трей созданы"
EXTENSION = "web-extensions/tressio-web-extension.so"
LOADED = """
report({loaded: location.href, width: innerWidth});
addEventListener('resize', () => report({width: innerWidth}));
"""
PAGE = reporting_page(LOADED)
# The panel's own navigation, which the program's actions call.
ROUTED_PAGE = reporting_page(LOADED + """
window.velmoNavigate = route => { history.pushState(null, '', route); report({route: location.href}); };
""")


def install_copy(root):
    """The program, its web extension and image decoder, laid out as the build lays them out."""
    build = os.path.dirname(os.path.abspath(BINARY))
    install = os.path.join(root, "install")
    os.makedirs(os.path.join(install, "web-extensions"))
    for name in ("tressio-desktop", "tressio-image-decoder", EXTENSION):
        shutil.copy2(os.path.join(build, name), os.path.join(install, name))
    return install


def upgrade(path):
    """Writes the file anew beside itself and renames it over the old one; the new inode."""
    shutil.copy2(path, path + ".dpkg-new")
    os.replace(path + ".dpkg-new", path)
    return os.stat(path).st_ino


def mapped_inodes(pid, path):
    """The inodes of the files mapped in process `pid` under the name `path`."""
    with open(f"/proc/{pid}/maps", encoding="utf-8") as maps:
        fields = [line.split() for line in maps]
    return {int(each[4]) for each in fields if len(each) >= 6 and each[5] == path}


def window_geometry(window):
    result = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True)
    fields = dict(line.strip().split(": ", 1) for line in result.stdout.splitlines() if ": " in line)
    return tuple(int(fields[name]) for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def shown_windows(app):
    """The program's main windows on the screen (a window never shown has no X window yet)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Трессио$"], capture_output=True,
                           text=True).stdout.split()
    return [window for window in found if app.geometry(window)[0] >= 900]


class UpgradeTest(unittest.TestCase):
    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.panel.page("/", PAGE)

    def start(self, idle_seconds):
        """The installed copy, run; its main window and the panel's first report."""
        self.app = App(env={"TRESSIO_RESTART_IDLE_SECONDS": str(idle_seconds)})
        self.addCleanup(self.app.close)
        self.install = install_copy(self.app.root)
        self.app.binary = os.path.join(self.install, "tressio-desktop")
        self.app.start()
        window = self.app.wait_ready()
        return window, next_report_with(self.panel, "loaded")

    def restarts(self):
        return self.app.log_lines().count(UPGRADED)

    def wait_restarted(self, timeout=40):
        """Once the program has restarted into the new files and made its window and tray."""
        wait_until(lambda: self.app.log_lines().count(READY) == 2 or self.app.process.poll() is not None, timeout,
                   what="the restarted program")
        self.assertIsNone(self.app.process.poll(), self.app.log_lines())
        self.assertEqual(self.app.log_lines(), ["запуск", READY, UPGRADED, "запуск", READY])

    def test_the_launch_page_going_to_the_panel_restarts_at_once_into_the_new_files(self):
        # No panel yet: the launch page says so and looks for it again within 30 s.
        self.panel.close()
        self.app = App(env={"TRESSIO_RESTART_IDLE_SECONDS": "600"})
        self.addCleanup(self.app.close)
        self.install = install_copy(self.app.root)
        self.app.binary = os.path.join(self.install, "tressio-desktop")
        self.app.start()
        self.app.wait_ready()
        extension = os.path.join(self.install, EXTENSION)
        new_extension = upgrade(extension)
        # Noticed, but the window is shown and not left alone for long enough.
        time.sleep(8)
        self.assertEqual(self.restarts(), 0, self.app.log_lines())

        # The panel's page needs a web process of its own: the restarted run's.
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.panel.page("/", PAGE)
        wait_until(lambda: self.app.log_lines().count(READY) == 2 or self.app.process.poll() is not None, 60,
                   what="the restarted program")
        self.assertIsNone(self.app.process.poll(), self.app.log_lines())
        self.assertEqual(self.restarts(), 1, self.app.log_lines())
        loaded = next_report_with(self.panel, "loaded", timeout=60)["loaded"]
        self.assertTrue(loaded.startswith(f"http://127.0.0.1:{ADMIN_PORT}/"), loaded)
        pages = web_processes(self.app)
        self.assertTrue(pages)
        for pid in pages:
            self.assertEqual(mapped_inodes(pid, extension), {new_extension})

    def test_a_hidden_window_restarts_at_once_into_the_new_extension_with_its_page_and_zoom(self):
        window, first = self.start(idle_seconds=600)
        press(window, "ctrl+plus")
        zoomed = next_report_with(self.panel, "width")["width"]
        self.assertLess(zoomed, first["width"])
        zoom_file = os.path.join(self.app.home, ".local/share/ru.tressio.desktop/zoom")
        zoom_written = os.stat(zoom_file).st_mtime_ns
        request_close(window)
        wait_until(lambda: not self.app.is_viewable(window), what="the window to hide")

        extension = os.path.join(self.install, EXTENSION)
        new_extension = upgrade(extension)
        self.wait_restarted()
        # The same process (the session and the test still know it), the same page at the same zoom.
        self.assertEqual(next_report_with(self.panel, "loaded")["loaded"], first["loaded"])
        self.assertEqual(os.stat(zoom_file).st_mtime_ns, zoom_written, "the restart keeps the zoom as it was")
        self.assertEqual(shown_windows(self.app), [], "the window stays hidden")
        pages = web_processes(self.app)
        self.assertTrue(pages)
        for pid in pages:
            self.assertEqual(mapped_inodes(pid, extension), {new_extension})

        # The restarted run looks at the same files again and stays.
        with open(os.path.join(self.install, "unrelated"), "w", encoding="utf-8") as unrelated:
            unrelated.write("a change in the folder")
        time.sleep(8)
        self.assertEqual(self.restarts(), 1, self.app.log_lines())
        self.assertIsNone(self.app.process.poll())

        # Another start reaches the restarted run, whose window comes back at the same zoom.
        self.assertEqual(subprocess.run([self.app.binary], env=self.app.env, cwd=self.app.root, timeout=30,
                                        capture_output=True).returncode, 0)
        wait_until(lambda: len(shown_windows(self.app)) == 1, what="the window brought back")
        self.assertEqual(next_report_with(self.panel, "width")["width"], zoomed)

    def test_a_page_with_unsaved_work_is_asked_first_and_the_hidden_window_stays_hidden(self):
        self.panel.page("/", BEFORE_UNLOAD_PAGE)
        window, first = self.start(idle_seconds=600)
        click_middle(window)  # the page has been used: it may ask now
        next_report_with(self.panel, "clicked")
        request_close(window)
        wait_until(lambda: not self.app.is_viewable(window), what="the window to hide")

        upgrade(os.path.join(self.install, EXTENSION))
        # The page asks, as before a quit: the window comes forward with the question.
        wait_until(lambda: self.app.is_viewable(window), what="the window to show the page's question")
        time.sleep(5)
        self.assertEqual(self.restarts(), 0, "the user has not answered yet")
        press(window, "Return")  # leave the page
        self.wait_restarted()
        self.assertEqual(next_report_with(self.panel, "loaded")["loaded"], first["loaded"])
        self.assertEqual(shown_windows(self.app), [], "hidden, as the user had it")

    def test_a_shown_window_restarts_once_left_alone_into_the_new_program_where_it_was(self):
        window, first = self.start(idle_seconds=5)
        subprocess.run(["xdotool", "windowsize", "--sync", window, "1000", "700"], check=True)
        subprocess.run(["xdotool", "windowmove", "--sync", window, "130", "70"], check=True)
        wait_until(lambda: window_geometry(window) == (130, 70, 1000, 700), what="the window moved")
        program = os.path.join(self.install, "tressio-desktop")
        upgrade(program)
        # In use: the pointer moves in the window for longer than the idle time.
        for step in range(12):
            subprocess.run(["xdotool", "mousemove", "--window", window, str(200 + 20 * (step % 2)), "200"], check=True)
            time.sleep(1)
        self.assertEqual(self.restarts(), 0, "no restart under the user's hand")

        self.wait_restarted()
        window = self.app.window()
        self.assertEqual(os.readlink(f"/proc/{self.app.process.pid}/exe"), program, "runs from the new file")
        self.assertEqual(next_report_with(self.panel, "loaded")["loaded"], first["loaded"])
        self.assertTrue(self.app.is_viewable(window))
        self.assertEqual(window_geometry(window), (130, 70, 1000, 700))

    def test_a_web_process_that_must_start_after_an_upgrade_is_the_restarted_programs(self):
        window, first = self.start(idle_seconds=600)
        extension = os.path.join(self.install, EXTENSION)
        new_extension = upgrade(extension)
        time.sleep(6)
        self.assertEqual(self.restarts(), 0, "shown, and not left alone long enough")

        for pid in web_processes(self.app):
            os.kill(pid, signal.SIGKILL)
        self.wait_restarted(timeout=20)
        self.assertEqual(next_report_with(self.panel, "loaded")["loaded"], first["loaded"])
        self.assertEqual(len(shown_windows(self.app)), 1)
        for pid in web_processes(self.app):
            self.assertEqual(mapped_inodes(pid, extension), {new_extension})

    def test_starts_during_the_restart_are_served_by_the_restarted_program_where_it_was(self):
        # A section the desktop opened: the page's route is the panel's own.
        for path in ("/", "/clients"):
            self.panel.page(path, ROUTED_PAGE)
        # Each start that reaches the program brings its window forward: restarting at once
        # while shown keeps the restart in the middle of the starts.
        window, _ = self.start(idle_seconds=0)
        subprocess.run(["xdotool", "windowsize", "--sync", window, "1000", "700"], check=True)
        subprocess.run(["xdotool", "windowmove", "--sync", window, "130", "70"], check=True)
        wait_until(lambda: window_geometry(window) == (130, 70, 1000, 700), what="the window moved")
        self.assertEqual(subprocess.run(["gapplication", "action", "ru.tressio.desktop", "clients"], env=self.app.env,
                                        capture_output=True, timeout=30).returncode, 0)
        route = next_report_with(self.panel, "route")["route"]
        self.assertTrue(route.endswith("/clients"), route)
        request_close(window)
        wait_until(lambda: not self.app.is_viewable(window), what="the window to hide")
        upgrade(os.path.join(self.install, EXTENSION))

        # Starts one after another, as an impatient user's, until after the restart: each hands
        # its request to the program, the one running or the restarted one, and ends.
        stayed = []
        deadline = time.monotonic() + 40
        while self.app.log_lines().count(READY) < 2 and time.monotonic() < deadline:
            start = subprocess.Popen([self.app.binary], env=self.app.env, cwd=self.app.root,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                self.assertEqual(start.wait(timeout=30), 0)
            except subprocess.TimeoutExpired:
                stayed.append(start)  # it took the program's place
                self.addCleanup(lambda process=start: (process.kill(), process.wait()))
        self.assertEqual(self.restarts(), 1)
        time.sleep(3)

        def running():
            found = []
            for pid in os.listdir("/proc"):
                try:
                    if pid.isdigit() and os.readlink(f"/proc/{pid}/exe") == self.app.binary:
                        found.append(int(pid))
                except OSError:
                    continue
            return found

        wait_until(lambda: len(running()) == 1, what=f"one program running: {running()}")
        self.assertEqual((len(stayed), self.app.process.poll()), (0, None), "the restarted program goes on")
        self.assertEqual(next_report_with(self.panel, "loaded")["loaded"], route, "the section as it was")
        self.assertEqual(len(shown_windows(self.app)), 1)
        self.assertEqual(window_geometry(self.app.window()), (130, 70, 1000, 700))
        marker = os.path.join(self.app.runtime, "tressio-desktop", "ru.tressio.desktop.restarting")
        self.assertFalse(os.path.exists(marker), "the restarted program took its name back")

if __name__ == "__main__":
    unittest.main()
