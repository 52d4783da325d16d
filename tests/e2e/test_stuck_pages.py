"""Pages that hold on to what they were given: a panel stuck in a script of its own, a call that
keeps the program busy. The shortcuts and the desktop's actions still open their section, the
window's main loop keeps answering, a stuck page in the shown window is ended and loaded again,
and SIGTERM ends the program within a few seconds whatever it is doing."""

import signal
import subprocess
import time
import unittest

from routes_panel import RoutesPanelCase
from tressio_e2e import App, main_loop_answer_seconds, reporting_page, request_close, wait_until

APP_ID = "ru.tressio.desktop"
# The main loop must answer a call within this many seconds while a page misbehaves.
LOOP_SECONDS = 2
# SIGTERM must end the program within this many seconds.
END_SECONDS = 5

# Reports where it is, then never returns from its script.
STUCK = "report({opened: location.pathname}).then(() => { for (;;) {} });"

# One rectangle blurred over 8192×8192 pixels, in 300 bytes: a long decode.
BLURRED_SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="8192" height="8192">'
               '<filter id="b"><feGaussianBlur stdDeviation="80"/></filter>'
               '<rect width="8192" height="8192" fill="red" filter="url(#b)"/></svg>')


def press(*keys):
    subprocess.run(["xdotool", "key", *keys], check=True)


class StuckPageTest(RoutesPanelCase):
    def assertEndsOnSigterm(self):
        self.app.process.send_signal(signal.SIGTERM)
        start = time.monotonic()
        try:
            self.app.process.wait(30)
        except subprocess.TimeoutExpired:
            self.fail("SIGTERM did not end the program")
        took = time.monotonic() - start
        print(f"\nSIGTERM ended the program after {took:.1f} s")
        self.assertLess(took, END_SECONDS, "SIGTERM took too long")

    def test_a_stuck_panel_gives_way_to_the_shortcut_and_the_action(self):
        # The panel's navigation function is there, but the page never gets to run it.
        self.panel.page("/", reporting_page("window.velmoNavigate = () => {};" + STUCK))
        for section in ("/calendar", "/cash"):
            self.panel.page(section, reporting_page(STUCK))
        self.app.start()
        window = self.app.wait_ready()
        self.assertEqual(self.panel.next_report(timeout=30), {"opened": "/"})
        triggers = {"action": (lambda: subprocess.Popen(["gapplication", "action", APP_ID, "cash"], env=self.app.env),
                               "/cash"),
                    "shortcut": (lambda: press("ctrl+1"), "/calendar")}
        for name, (trigger, section) in triggers.items():
            with self.subTest(name):
                # As from another application: the window is hidden, and the section brings it back.
                request_close(window)
                wait_until(lambda: not self.app.is_viewable(window), what="the window to hide")
                start = time.monotonic()
                trigger()
                slowest = main_loop_answer_seconds(self.app)
                # The stuck page shown before may be ended and loaded again meanwhile: it reports again.
                try:
                    while self.panel.next_report(timeout=max(0.1, start + 30 - time.monotonic())) != {"opened": section}:
                        self.assertLess(time.monotonic() - start, 30)
                except AssertionError:
                    self.fail(f"{name}: {section} did not open within 30 s: {self.panel.requests} {self.app.log_lines()}")
                took = time.monotonic() - start
                print(f"\n{name}: {section} opened after {took:.1f} s; main loop answered in {slowest:.2f} s")
                self.assertLess(slowest, LOOP_SECONDS, "the main loop waited")
        self.assertTrue(self.app.is_viewable(window))
        self.assertEndsOnSigterm()

    def test_a_stuck_page_in_the_shown_window_is_ended_and_loaded_again(self):
        self.panel.page("/", reporting_page(STUCK))
        self.app.start()
        window = self.app.wait_ready()
        self.assertEqual(self.panel.next_report(timeout=30), {"opened": "/"})
        self.panel.page("/", reporting_page("report({opened: 'again'});"))
        # Input the page never takes: the engine hears no answer and says so.
        start = time.monotonic()
        subprocess.run(["xdotool", "mousemove", "--window", window, "200", "200", "click", "1"], check=True)
        press("Tab")
        try:
            report = self.panel.next_report(timeout=30)
        except AssertionError:
            self.fail(f"the stuck page was not loaded again within 30 s: {self.app.log_lines()}")
        print(f"\nthe stuck page was loaded again {time.monotonic() - start:.1f} s after the click")
        self.assertEqual(report, {"opened": "again"})
        self.assertLess(main_loop_answer_seconds(self.app), LOOP_SECONDS, "the main loop waited")
        time.sleep(2)
        self.assertEqual(self.app.log_lines(), ["запуск", "окно и трей созданы",
                                                "веб-процесс страницы завершился: страница не отвечала"])
        self.assertEndsOnSigterm()

    def test_sigterm_ends_the_program_while_a_call_keeps_it_busy(self):
        """Calls that kept the window's thread busy for many seconds."""
        cases = {
            "blurred_svg": f"attempt('image.from_bytes', {{bytes: Array.from(new TextEncoder().encode({BLURRED_SVG!r}))}});",
        }
        for name, script in cases.items():
            with self.subTest(name):
                self.panel.page("/", reporting_page(f"report({{started: true}}).then(() => {{ {script} }});"))
                self.app = App()
                self.addCleanup(self.app.close)
                self.app.start()
                self.app.wait_ready()
                self.assertEqual(self.panel.next_report(timeout=30), {"started": True})
                time.sleep(1)
                self.assertEndsOnSigterm()


if __name__ == "__main__":
    unittest.main()
