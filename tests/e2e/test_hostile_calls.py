"""Calls and events that try to make the program work for a page that has no right to it.

The cases: a frame of another origin inside the panel sends one huge refused call; the
panel's own script sends calls over the size and nesting limits; a page of another origin
frames the panel and waits for its events; a document replaces the one that listened; a
frame of another origin sends the window elsewhere. Each run ends with SIGTERM, which must
still end the program. Figures (memory, times) are printed for the record, and only
generous bounds are asserted.
"""

import signal
import sys
import time
import unittest

from tressio_e2e import ADMIN_URL, PanelBesideForeignCase, add_frame_script, reporting_page, wait_until

SEED = '{"day":"2025-03-12","items":[]}'
# What the bridge accepts at most (see docs/page-api.md).
ARGUMENT_BYTES = 32 * 1024 * 1024
NESTING = 128

# The panel's own calls, timed one after another while `busy()` is true.
TIMED_CALLS = """
async function timedCalls(busy) {
  const times = [];
  while (busy()) {
    const start = performance.now();
    const answer = await attempt('load_snapshot');
    if (!answer.ok) return {error: answer.error};
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return {count: times.length, median: times[times.length >> 1] || 0, max: times[times.length - 1] || 0};
}
"""

# `elements` references to one empty object: three bytes each once stringified, "{},".
EMPTY_OBJECTS = "{items: new Array(%d).fill({})}"


def vm_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def note(text):
    print(f"\n    {text}", file=sys.stderr, end="")


class HostileCase(PanelBesideForeignCase):
    def setUp(self):
        super().setUp()
        self.app.seed_snapshot(SEED)

    def tearDown(self):
        # However a case went, the program still ends on SIGTERM.
        if self.app.process and self.app.process.poll() is None:
            self.app.process.send_signal(signal.SIGTERM)
            self.assertEqual(self.app.wait_for_exit(15), 0)


class HostileCallsTest(HostileCase):
    def panel_with_foreign_frame(self, panel_script, frame_script):
        self.foreign.page("/frame", reporting_page(frame_script, report_url=ADMIN_URL))
        self.panel.page("/", reporting_page(TIMED_CALLS + panel_script + add_frame_script(f"{self.foreign.url}/frame")))

    def test_a_huge_refused_call_costs_the_window_nothing(self):
        # The frame tells the panel when its call has left the page and when it was answered;
        # meanwhile the panel times its own calls.
        self.panel_with_foreign_frame("""
            let inFlight = false, timing = null;
            window.addEventListener('message', async (event) => {
              if (event.data === 'sent') { inFlight = true; timing = timedCalls(() => inFlight); }
              else { inFlight = false; report({frame: event.data, panel: await timing}); }
            });""", """
            document.addEventListener('DOMContentLoaded', async () => {
              await new Promise(done => setTimeout(done, 1500));
              const args = %s;
              const start = performance.now();
              const answer = attempt('load_snapshot', args);
              const sent = performance.now();
              parent.postMessage('sent', '*');
              const result = await answer;
              parent.postMessage({result, sendMs: sent - start, answerMs: performance.now() - sent}, '*');
            });""" % (EMPTY_OBJECTS % 20_000_000))
        self.app.start()
        self.app.wait_ready()
        pid = self.app.process.pid
        wait_until(lambda: any("/frame" in r for r in self.foreign.requests), 20, what="the frame")
        time.sleep(1)
        peak_before, resident_before = vm_kib(pid, "VmHWM"), vm_kib(pid, "VmRSS")
        try:
            outcome = self.panel.next_report(60)
        finally:
            peak_after, resident_after = vm_kib(pid, "VmHWM"), vm_kib(pid, "VmRSS")
            note(f"60 MB refused call: window process peak {peak_before // 1024} -> {peak_after // 1024} MiB, "
                 f"resident {resident_before // 1024} -> {resident_after // 1024} MiB")
        frame, panel = outcome["frame"], outcome["panel"]
        note(f"answered {frame['answerMs']:.0f} ms after it left the page (stringified and sent in "
             f"{frame['sendMs']:.0f} ms); panel calls meanwhile: {panel}")
        self.assertEqual(frame["result"], {"ok": False, "error": "Command load_snapshot not allowed by ACL"})
        self.assertLess(frame["answerMs"], 5000)
        self.assertNotIn("error", panel)
        self.assertLess(panel["max"], 3000, "the panel's calls stalled")
        self.assertLess(peak_after - peak_before, 256 * 1024, "the window's process grew by the call's size")

    def test_refused_calls_in_a_loop_leave_the_panels_calls_alone(self):
        self.panel_with_foreign_frame("""
            let phase = 'before';
            (async () => {
              await new Promise(done => setTimeout(done, 3000));
              const before = await timedCalls(((end) => () => performance.now() < end)(performance.now() + 2000));
              phase = 'during';
              document.querySelector('iframe').contentWindow.postMessage('go', '*');
              const during = await timedCalls(((end) => () => performance.now() < end)(performance.now() + 3000));
              phase = 'after';
              report({before, during});
            })();
            window.addEventListener('message', (event) => report({refused: event.data}));""", """
            const args = %s;
            window.addEventListener('message', async () => {
              const end = performance.now() + 3000, errors = new Set();
              let count = 0;
              while (performance.now() < end) {
                const answer = await attempt('save_snapshot', args);
                count++;
                errors.add(answer.ok ? 'accepted' : answer.error);
              }
              parent.postMessage({count, errors: [...errors]}, '*');
            });""" % (EMPTY_OBJECTS % 1_000_000))
        self.app.start()
        self.app.wait_ready()
        reports = [self.panel.next_report(60), self.panel.next_report(60)]
        timing = next(r for r in reports if "before" in r)
        refused = next(r for r in reports if "refused" in r)["refused"]
        note(f"refused 3 MB calls: {refused['count']} in 3 s; panel call latency, ms: "
             f"before {timing['before']}, during {timing['during']}")
        self.assertEqual(refused["errors"], ["Command save_snapshot not allowed by ACL"])
        self.assertLess(timing["during"]["median"], 1000)
        with open(self.app.snapshot_path, encoding="utf-8") as snapshot:
            self.assertEqual(snapshot.read(), SEED)

    def test_the_panels_own_calls_over_the_limits_are_refused_with_the_limit_named(self):
        self.panel.page("/", reporting_page("""
            function nested(levels) { let value = 0; while (levels--) value = [value]; return value; }
            (async () => {
              report({
                oversized: await attempt('save_snapshot', {json: 'x'.repeat(%d)}),
                deepEvent: await attempt('event.emit', {event: 'day', payload: nested(5000)}),
                deepSave: await attempt('save_snapshot', {json: 'x', extra: nested(%d)}),
                deepest: await attempt('event.emit', {event: 'day', payload: nested(%d)}),
                manyValues: await attempt('save_snapshot', {json: 'x', items: new Array(1000000).fill(0)}),
                longName: await attempt('x'.repeat(100000)),
                panel: await attempt('load_snapshot'),
              });
            })();""" % (ARGUMENT_BYTES, NESTING, NESTING - 1)))
        self.app.start()
        result = self.panel.next_report(60)
        for case, pattern in (("oversized", rf"^invalid bridge call: the arguments of save_snapshot are longer than "
                                            rf"{ARGUMENT_BYTES} bytes"),
                              ("deepEvent", rf"^invalid bridge call: the arguments of event.emit are nested deeper than "
                                            rf"{NESTING} levels"),
                              ("deepSave", rf"^invalid bridge call: the arguments of save_snapshot are nested deeper "
                                           rf"than {NESTING} levels"),
                              ("manyValues", r"^invalid bridge call: the arguments of save_snapshot hold more than "
                                             r"1000000 values"),
                              ("longName", r"^invalid bridge call: the command name is longer than \d+ bytes")):
            with self.subTest(case):
                answer = {key: str(value)[:200] for key, value in result[case].items()}
                self.assertFalse(result[case]["ok"], answer)
                self.assertRegex(answer["error"], pattern)
        self.assertEqual(result["deepest"], {"ok": True, "value": None}, "the deepest allowed payload")
        self.assertEqual(result["panel"], {"ok": True, "value": SEED}, "the snapshot was overwritten")
        with open(self.app.snapshot_path, encoding="utf-8") as snapshot:
            self.assertEqual(snapshot.read(), SEED)


# Page script that takes over the lookup the page-side event code would make, and reports
# whatever reaches it.
THIEF = """
Map.prototype.get = function () { return (event) => report({stolen: event, at: location.href}); };
"""


class EventsTest(HostileCase):
    def reports_until(self, server, seconds):
        found = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if not server.reports.empty():
                found.append(server.reports.get_nowait())
            else:
                time.sleep(0.05)
        return found

    def test_a_foreign_top_page_framing_the_panel_gets_none_of_its_events(self):
        self.panel.page("/listener", reporting_page("""
            (async () => {
              const got = [];
              await window.tressio.event.listen({event: 'day', handler: (e) => got.push(e.payload)});
              await window.tressio.event.emit({event: 'day', payload: {secret: 'the day'}});
              await new Promise(done => setTimeout(done, 1500));
              report({got});
            })();"""))
        self.foreign.page("/attack", reporting_page(THIEF + add_frame_script(f"{ADMIN_URL}/listener")))
        self.panel.page("/", f"<script>location.href = '{self.foreign.url}/attack';</script>")
        self.app.start()
        self.assertEqual(self.panel.next_report(30), {"got": [{"secret": "the day"}]})
        self.assertEqual(self.reports_until(self.foreign, 1), [])

    def test_a_document_that_replaced_the_listener_gets_nothing(self):
        # The listener's frame moves on to another panel page; the panel's top page emits.
        self.panel.page("/listener", reporting_page("""
            (async () => {
              await window.tressio.event.listen({event: 'day', handler: () => report({wrong: 'kept callback'})});
              location.replace('/after');
            })();"""))
        self.panel.page("/after", reporting_page(THIEF + "parent.postMessage('replaced', '*');"))
        self.panel.page("/", reporting_page(THIEF + """
            window.addEventListener('message', async () => {
              await window.tressio.event.emit({event: 'day', payload: {secret: 'the day'}});
              await new Promise(done => setTimeout(done, 1500));
              report({done: true});
            });""" + add_frame_script("/listener")))
        self.app.start()
        self.assertEqual(self.reports_until(self.panel, 8), [{"done": True}])


class TopNavigationTest(HostileCase):
    def test_a_foreign_frame_cannot_send_the_window_elsewhere_without_a_click(self):
        # Its own address, and one that redirects there. (A frame of another site is already
        # stopped by the engine itself; one of the same host on another port is not.)
        self.foreign.page("/away", reporting_page("report({away: location.href});", report_url=ADMIN_URL))
        self.foreign.page("/frame", f"<script>top.location = '{self.foreign.url}/away';</script>"
                          "<script>setTimeout(() => top.location = '/to-away', 800);</script>")
        self.foreign.page("/to-away", "", status=302, headers={"Location": f"{self.foreign.url}/away"})
        self.panel.page("/", reporting_page(f"""
            const born = performance.timeOrigin;
            setInterval(() => report({{born}}), 300);""" + add_frame_script(f"{self.foreign.url}/frame")))
        self.app.start()
        first = self.panel.next_report(30)
        time.sleep(3)
        while not self.panel.reports.empty():
            last = self.panel.reports.get_nowait()
            self.assertEqual(last, first, "the panel's document was replaced")
        self.assertEqual(self.panel.next_report(5), first, "the panel's document still runs")


if __name__ == "__main__":
    unittest.main()
