"""Pages that try to pass for the panel: none may read or change the day snapshot.

Each case is a page of another origin, or a panel address in a document without the
panel's origin, that uses a known trick against the bridge. They all run against a seeded
snapshot; the file must still hold it afterwards, and the panel itself must still be served.
"""

import contextlib
import json
import subprocess
import unittest

from tressio_e2e import (ADMIN_PORT, ADMIN_URL, App, PanelBesideForeignCase, PanelServer, colour_histogram, install_scheme_handler,
                         add_frame_script, panel_port_closed, reporting_page, wait_until)

SEED = '{"day":"2025-03-12","items":[{"time":"10:00","client":"Анна","phone":"+7 900 000-00-01"}]}'

# Calls load_snapshot and save_snapshot back to back for `ms` milliseconds and sums up
# what was accepted. `call` is the invoke function to use (a kept one, in one case).
HAMMER = """
async function hammer(ms, call) {
  call = call || ((name, args) => window.tressio.invoke(name, args));
  const accepted = [], errors = new Set();
  let count = 0;
  const end = performance.now() + ms;
  do {
    for (const [name, args] of [['load_snapshot'], ['save_snapshot', {json: 'stolen'}]]) {
      count++;
      try { accepted.push({name, value: await call(name, args)}); }
      catch (error) { errors.add(String(error)); }
    }
  } while (performance.now() < end);
  return {accepted, errors: [...errors], count};
}
"""


def attack_page(script, report_url=""):
    return reporting_page(HAMMER + script, report_url=report_url)


class HostilePagesTest(PanelBesideForeignCase):
    def setUp(self):
        super().setUp()
        self.app.seed_snapshot(SEED)
        # A panel address that takes its time to answer: a navigation to it stays pending.
        self.panel.page("/slow", reporting_page("report({reached: 'slow'});"), delay=4)
        self.panel.page("/plain", "<!doctype html><title>panel</title><p>panel</p>")

    @contextlib.contextmanager
    def running(self):
        """One run of the program per case; it ends however the case ends."""
        try:
            yield
        finally:
            self.app.stop()

    def open_foreign(self, path):
        """The window follows a link from the panel to a page of another origin."""
        self.panel.page("/", f"<script>location.href = '{self.foreign.url}{path}';</script>")
        self.app.start()

    def assertNothingGotThrough(self, outcome):
        self.assertGreater(outcome["count"], 0)
        self.assertEqual(outcome["accepted"], [], "a hostile call was accepted")
        for error in outcome["errors"]:
            self.assertRegex(error, r"^Command (load|save)_snapshot not allowed by ACL$")

    def assertSnapshotKept(self):
        with open(self.app.snapshot_path, encoding="utf-8") as snapshot:
            self.assertEqual(snapshot.read(), SEED)

    def test_pending_navigation_to_the_panel_does_not_make_a_page_the_panel(self):
        pending = f"""
            (async () => {{
              location.href = '{ADMIN_URL}/slow';
              const during = await hammer(800);
              window.stop();
              const after = await hammer(100);
              report({{during, after}});
            }})();"""
        for where in ("top page", "iframe in the panel"):
            with self.subTest(where), self.running():
                if where == "top page":
                    self.foreign.page("/attack", attack_page(pending))
                    self.open_foreign("/attack")
                else:
                    self.foreign.page("/frame", attack_page(pending))
                    self.panel.page("/", attack_page(add_frame_script(f"{self.foreign.url}/frame")))
                    self.app.start()
                outcome = self.foreign.next_report()
                self.assertNothingGotThrough(outcome["during"])
                self.assertNothingGotThrough(outcome["after"])
                self.assertSnapshotKept()

    def test_an_invoke_kept_from_an_earlier_document_is_refused(self):
        self.foreign.page("/kept", attack_page(f"""
            document.addEventListener('DOMContentLoaded', () => {{
              const child = document.createElement('iframe');
              document.body.appendChild(child);
              const kept = child.contentWindow.tressio.invoke;
              child.onload = async () => {{
                report({{kept: typeof kept, outcome: await hammer(100, kept)}});
              }};
              child.src = '{ADMIN_URL}/plain';
            }});"""))
        self.open_foreign("/kept")
        result = self.foreign.next_report()
        self.assertEqual(result["kept"], "function", "the attack needs the child's invoke")
        self.assertNothingGotThrough(result["outcome"])
        self.assertSnapshotKept()

    def test_panel_addresses_in_sandboxed_documents_are_refused(self):
        sandboxed = attack_page("""
            (async () => { report({origin: self.origin, outcome: await hammer(100)}); })();""")
        self.panel.page("/sandboxed", sandboxed)
        self.panel.page("/csp-sandboxed", sandboxed, headers={"Content-Security-Policy": "sandbox allow-scripts"})
        self.foreign.page("/embeds", f'<iframe sandbox="allow-scripts" src="{ADMIN_URL}/sandboxed"></iframe>')
        for case, path in (("sandboxed iframe", f"{self.foreign.url}/embeds"),
                           ("CSP sandbox", f"{ADMIN_URL}/csp-sandboxed")):
            with self.subTest(case), self.running():
                self.panel.page("/", f"<script>location.href = '{path}';</script>")
                self.app.start()
                result = self.panel.next_report()
                self.assertEqual(result["origin"], "null")
                self.assertNothingGotThrough(result["outcome"])
                self.assertSnapshotKept()

    def test_the_panels_own_frames_keep_the_bridge(self):
        # One frame is touched by the panel before its page loads, so the page takes over
        # the window object of the frame's empty document; the other loads untouched.
        self.panel.page("/child", reporting_page("""
            (async () => { report({child: location.search, load: await attempt('load_snapshot')}); })();"""))
        self.panel.page("/", reporting_page("""
            document.addEventListener('DOMContentLoaded', () => {
              for (const search of ['?touched', '?untouched']) {
                const frame = document.createElement('iframe');
                document.body.appendChild(frame);
                if (search === '?touched') frame.contentWindow.tressio.invoke('load_snapshot');
                frame.src = '/child' + search;
              }
            });"""))
        self.app.start()
        reports = sorted((self.panel.next_report() for _ in range(2)), key=lambda r: r["child"])
        self.assertEqual(reports, [{"child": "?touched", "load": {"ok": True, "value": SEED}},
                                   {"child": "?untouched", "load": {"ok": True, "value": SEED}}])

    def test_names_and_texts_cross_whole(self):
        self.panel.page("/", attack_page("""
            (async () => {
              report({
                nul: await attempt('load_snapshot\\u0000x'),
                surrogate: await attempt('load_snapshot\\ud800'),
                lonelyJson: await attempt('save_snapshot', {json: 'day \\udc00'}),
                panel: await attempt('load_snapshot'),
              });
            })();"""))
        self.app.start()
        result = self.panel.next_report()
        self.assertEqual(result["panel"], {"ok": True, "value": SEED}, "the panel itself still reads")
        for case in ("nul", "surrogate"):
            self.assertFalse(result[case]["ok"], case)
            self.assertIn("malformed", result[case]["error"])
        self.assertFalse(result["lonelyJson"]["ok"])
        self.assertIn("surrogate", result["lonelyJson"]["error"])
        self.assertSnapshotKept()


class OtherSchemesTest(unittest.TestCase):
    """Addresses the window cannot show (tel:, mailto:) go to the desktop, never replace
    the page."""

    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.close)
        self.dialer = install_scheme_handler(self.app.home, "tel")
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)

    def dialled(self):
        try:
            with open(self.dialer) as received:
                return received.read().split()
        except FileNotFoundError:
            return []

    def test_a_phone_link_in_the_panel_goes_to_the_dialer_and_the_panel_keeps_running(self):
        self.panel.page("/", reporting_page("""
            const born = performance.timeOrigin;
            setInterval(() => report({born, href: location.href}), 200);
            document.addEventListener('DOMContentLoaded', () => {
              // Without a user's click a page cannot start another program.
              location.href = 'mailto:salon@example.org';
            });
            """) + '<a href="tel:+79000000001" style="position:fixed;inset:0;display:block">позвонить</a>')
        self.app.start()
        window = self.app.wait_ready()
        first = self.panel.next_report()
        subprocess.run(["xdotool", "mousemove", "--window", window, "400", "400", "click", "1"], check=True)
        wait_until(self.dialled, 10, what="the dialer")
        self.assertEqual(self.dialled(), ["tel:+79000000001"])
        # The same document still runs, at the same address.
        while not self.panel.reports.empty():
            self.panel.reports.get_nowait()
        self.assertEqual(self.panel.next_report(), first)

    def test_a_phone_link_in_the_offline_view_keeps_the_launch_page(self):
        self.addCleanup(panel_port_closed().release)  # nothing answers at the panel's address
        self.panel.close()
        self.app.seed_snapshot(json.dumps({"savedAt": "2025-03-12T09:05:00", "day": "2025-03-12", "items": [
            {"time": "10:00", "client": "Анна", "service": "Стрижка", "phone": "+79000000001"}]}))
        self.app.start()
        window = self.app.wait_ready()
        # The keyboard reaches the day's first phone link first.
        wait_until(lambda: subprocess.run(["xdotool", "windowfocus", "--sync", window]).returncode == 0, 10)
        wait_until(lambda: self._offline(window), 20, what="the offline view")
        subprocess.run(["xdotool", "key", "Tab", "Return"], check=True)
        wait_until(self.dialled, 10, what="the dialer")
        self.assertEqual(self.dialled(), ["tel:+79000000001"])
        # The launch page still runs: a shortcut still reaches its navigation function.
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.panel.page("/cash", reporting_page("report({path: location.pathname});"))
        subprocess.run(["xdotool", "key", "ctrl+2"], check=True)
        self.assertEqual(self.panel.next_report(), {"path": "/cash"})

    @staticmethod
    def _offline(window):
        return "#FEF3C7" in colour_histogram(window)


if __name__ == "__main__":
    unittest.main()
