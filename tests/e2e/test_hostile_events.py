"""Event fan-out from the panel's own page that tries to freeze the window or swell the page.

Each case answers within a few seconds; meanwhile the page's other calls keep answering, the
window's main loop answers within 2 s, the web process stays within a few hundred MiB of where
it started, and at the end SIGTERM still ends the program.
"""

import os
import signal
import unittest

from case_table import play_cases, serve_cases
from memory import pss_kib
from tressio_e2e import ADMIN_PORT, App, PanelServer, reporting_page, web_processes

# A case must answer within this many seconds, and so must the calls made beside it.
ANSWER_SECONDS = 10
# The web processes together may grow this much above their resting size during a case.
WEB_MEMORY_BOUND_MIB = 400
LISTENER_LIMIT = 1024
TOO_MANY = ("the page has too many event listeners: at most 1024 at once; remove some with unlisten")

# A frame of the panel's origin: registers `count` listeners of "tick", tells the page how many
# it got, and tells it again once they have heard `expected` ticks in all.
FRAME = """
const params = new URLSearchParams(location.search);
const count = Number(params.get('count')), expected = Number(params.get('expected'));
let heard = 0;
(async () => {
  const made = [];
  for (let i = 0; i < count; i++)
    made.push(window.tressio.event.listen({event: 'tick', handler: () => {
      if (++heard === expected) parent.postMessage({heard}, '*');
    }}).then(() => true, () => false));
  const answers = await Promise.all(made);
  parent.postMessage({registered: answers.filter(Boolean).length}, '*');
})();
"""

# One table of cases, played as case_table plays them.
CASES = {
    # 300 listeners of one document, one emit of 8 MiB.
    "wide_emit": """
        let heard = 0, whole = 0, done;
        const all = new Promise(resolve => { done = resolve; });
        const ids = [];
        for (let i = 0; i < 300; i++)
          ids.push(await window.tressio.event.listen({event: 'wide', handler: event => {
            if (event.payload.length === 8 * 1024 * 1024) whole++;
            if (++heard === 300) done();
          }}));
        await call('event.emit', {event: 'wide', payload: 'x'.repeat(8 * 1024 * 1024)});
        await all;
        await Promise.all(ids.map(id => window.tressio.event.unlisten({id})));
        return {heard, whole};
    """,
    # Listeners without end, by every way of listening.
    "listener_limit": """
        const made = [];
        for (let i = 0; i < 2000; i++)
          made.push(attempt('event.listen', {event: 'many' + (i % 5)}));
        for (let i = 0; i < 200; i++)
          made.push(attempt(i % 2 ? 'app.add_listener' : 'notification.register_listener', {event: 'app'}));
        const answers = await Promise.all(made);
        const kept = answers.filter(answer => answer.ok).map(answer => answer.value);
        const errors = [...new Set(answers.filter(answer => !answer.ok).map(answer => answer.error))];
        await call('event.unlisten', {id: kept[0]});
        const again = await attempt('event.listen', {event: 'again'});
        await Promise.all(kept.slice(1).map(id => call('event.unlisten', {id})));
        if (again.ok) await call('event.unlisten', {id: again.value});
        return {kept: kept.length, errors, again: again.ok};
    """,
    # A frame that registers 1000 listeners in each of four documents in turn, then 20 emits of
    # 100 KB: only the frame's current document hears them.
    "replaced_frames": """
        const frame = document.createElement('iframe');
        let message = null;
        addEventListener('message', event => { if (event.source === frame.contentWindow) message = event.data; });
        const next = async () => {
          while (!message) await new Promise(resolve => setTimeout(resolve, 20));
          return [message, message = null][0];
        };
        const registered = [];
        document.body.appendChild(frame);
        for (let i = 0; i < 4; i++) {
          frame.src = '/frame?count=1000&expected=' + (i === 3 ? 20000 : 0) + '&n=' + i;
          registered.push((await next()).registered);
        }
        const start = performance.now();
        for (let i = 0; i < 20; i++)
          await call('event.emit', {event: 'tick', payload: 'y'.repeat(100 * 1024)});
        const heard = (await next()).heard;
        frame.remove();
        return {registered, heard};
    """,
}


def web_memory_kib(app):
    return sum(pss_kib(pid) for pid in web_processes(app))


class HostileEventsTest(unittest.TestCase):
    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.app = App()
        self.addCleanup(self.app.close)

    def test_fan_out_is_bounded(self):
        # HOSTILE_CASES=wide_emit runs some of the cases only.
        only = os.environ.get("HOSTILE_CASES")
        cases = {name: body for name, body in CASES.items() if not only or name in only.split(",")}
        self.panel.page("/frame", reporting_page(FRAME))
        serve_cases(self.panel, cases)
        results = play_cases(self, self.app, self.panel, cases, lambda: web_memory_kib(self.app),
                             WEB_MEMORY_BOUND_MIB, ANSWER_SECONDS)
        expected = {"wide_emit": {"heard": 300, "whole": 300},
                    "listener_limit": {"kept": LISTENER_LIMIT, "errors": [TOO_MANY], "again": True},
                    "replaced_frames": {"registered": [1000] * 4, "heard": 20000}}
        for name, result in results.items():
            with self.subTest(name):
                self.assertEqual(result, expected[name])
        self.assertIsNone(self.app.process.poll(), "the program ended")
        self.app.process.send_signal(signal.SIGTERM)
        try:
            self.app.process.wait(10)
        except Exception:
            self.fail("SIGTERM did not end the program")


if __name__ == "__main__":
    unittest.main()
