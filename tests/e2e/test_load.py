"""The program under load: a burst of bridge calls, and many large snapshot loads at once.

Memory is the proportional set size of the program's whole process tree (the UI process,
its web and network processes), read from the kernel's smaps."""

import re
import subprocess
import time
import unittest

from memory import tree_pss_kib
from tressio_e2e import ADMIN_PORT, App, PanelServer, end_process, reporting_page, wait_until, web_processes

# The page waits for the test's word (GET /go answers) before it starts, so that the test
# can measure the program at rest first.
WAIT_FOR_GO = """
async function go(word = '/go') {
  for (;;) {
    const answer = await fetch(word, {cache: 'no-store'}).catch(() => null);
    if (answer && answer.ok) return;
    await new Promise(done => setTimeout(done, 100));
  }
}
"""

# A first burst warms the engine up: the first hot script of a web process brings in the
# script engine's optimising compilers and grows its heap to a working size (15-20 MiB, once,
# as any busy hour of a day would). What the measured burst after it leaves behind is what
# the calls themselves keep.
BURST = WAIT_FOR_GO + """
async function burst() {
  const calls = [];
  for (let i = 0; i < 10000; ++i)
    calls.push(attempt('load_snapshot', {}));
  const answers = await Promise.all(calls);
  return {answered: answers.length, resolved: answers.filter(a => a.ok).length,
          errors: [...new Set(answers.filter(a => !a.ok).map(a => a.error))]};
}
report({ready: true});
go('/warm-up').then(async () => {
  report({warm: await burst()});
  await go();
  report(await burst());
});
"""

CONCURRENT_LOADS = WAIT_FOR_GO + """
const events = [];
addEventListener('keydown', event => events.push('key ' + event.key));
report({ready: true});
go().then(async () => {
  const calls = [];
  for (let i = 0; i < 20; ++i)
    calls.push(attempt('load_snapshot', {}).then(answer => {
      events.push('load');
      return answer.ok ? answer.value.length : answer.error;
    }));
  report({started: true});
  const lengths = await Promise.all(calls);
  await new Promise(done => setTimeout(done, 1000));
  report({lengths, events});
});
"""

# Section changes that each leave an old document of about 40 MB behind, eight in a row: what
# the web process's memory watch gives back while they load, a second after a load.
RELOADS = """
const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
sessionStorage.setItem('loads', String(loads));
window.kept = Array.from({length: 400}, (_, i) => new Float64Array(12500).fill(i));
const next = () => loads < 8 ? setTimeout(() => location.reload(), 400)
                             : setTimeout(() => report({loads, kept: window.kept.length}), 3000);
(loads === 1 ? report({ready: true}) : Promise.resolve()).then(next);
"""
RELEASE_LINE = re.compile(r"tressio-page-memory-DEBUG: [\d:.]+: (.+?): (\d+) MiB to (\d+) MiB in (\d+) ms")


def settle(pid, seconds=3.0):
    """PSS after the tree has been quiet for a moment: the lowest of a few readings."""
    readings = []
    for _ in range(int(seconds / 0.5)):
        time.sleep(0.5)
        readings.append(tree_pss_kib(pid))
    return min(readings)


class LoadTest(unittest.TestCase):
    def start(self, script, snapshot=None, env=None):
        panel = PanelServer(ADMIN_PORT)
        self.addCleanup(panel.close)
        panel.page("/", reporting_page(script))
        app = App(env)
        self.addCleanup(app.close)
        if snapshot is not None:
            app.seed_snapshot(snapshot)
        app.start()
        self.assertEqual(panel.next_report(timeout=60), {"ready": True})
        return panel, app

    def test_a_burst_of_ten_thousand_calls_is_answered_and_memory_comes_back(self):
        panel, app = self.start(BURST)
        every_call_answered = {"answered": 10000, "resolved": 10000, "errors": []}
        panel.page("/warm-up", "go")
        self.assertEqual(panel.next_report(timeout=240), {"warm": every_call_answered})
        before = settle(app.process.pid)
        panel.page("/go", "go")

        self.assertEqual(panel.next_report(timeout=240), every_call_answered)

        # Memory falls back as the engine lets go of what the burst made; wait for it.
        limit = before * 1.10
        try:
            wait_until(lambda: settle(app.process.pid) <= limit, timeout=60, interval=0.1)
        except AssertionError:
            after = settle(app.process.pid)
            self.fail(f"PSS of the process tree {after} KiB after the burst, {before} KiB before (limit {limit:.0f})")

    def test_twenty_loads_of_a_large_snapshot_all_answer_while_the_window_takes_input(self):
        snapshot = '{"day":"' + "x" * (10 * 1024 * 1024) + '"}'
        panel, app = self.start(CONCURRENT_LOADS, snapshot)
        window = app.window()
        wait_until(lambda: subprocess.run(["xdotool", "windowfocus", "--sync", window]).returncode == 0, 10)
        panel.page("/go", "go")
        self.assertEqual(panel.next_report(timeout=60), {"started": True})
        subprocess.run(["xdotool", "key", "k"], check=True)

        result = panel.next_report(timeout=240)
        self.assertEqual(result["lengths"], [len(snapshot)] * 20)
        # The key reached the page while loads were still running, not after all of them.
        self.assertIn("key k", result["events"])
        self.assertLess(result["events"].index("key k"), len(result["events"]) - 1, result["events"])

    def test_what_section_changes_leave_behind_is_given_back_by_the_engine_while_they_load(self):
        panel, app = self.start(RELOADS, env={"G_MESSAGES_DEBUG": "tressio-page-memory"})
        web = web_processes(app)
        self.assertEqual(panel.next_report(timeout=60), {"loads": 8, "kept": 400})
        self.assertEqual(web_processes(app), web, "the same web process served every load")
        end_process(app.process)
        stdout, _ = app.process.communicate()  # where GLib writes debug messages

        releases = RELEASE_LINE.findall(stdout.decode(errors="replace"))
        self.assertTrue(releases, "no release while 300 MB of old documents piled up")
        for kind, before, after, _ in releases:
            self.assertEqual(kind, "the engine's release")
            self.assertLess(int(after), int(before))


if __name__ == "__main__":
    unittest.main()
