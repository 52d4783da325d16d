"""A table of hostile cases that the panel's own page plays one after another, each measured
while it runs: how long it took, the slowest of the page's other calls made beside it, the
peak growth of a process's memory and the slowest answer of the window's main loop.

Each case is the body of an async function with `call` (which rejects), `attempt` (which
answers {ok, value} or {ok, error}) and `files` (what the panel serves at /files) at hand."""

import json
import time

from tressio_e2e import PeakWatch, loop_watch, reporting_page, wait_until

# The window's main loop answers a call within this many seconds whatever a case does.
LOOP_SECONDS = 2

PAGE = """
const call = (name, args) => window.tressio.invoke(name, args);
// The page's other calls go on beside each case: the slowest answer among them.
async function beside(running) {
  let slowest = 0, done = false;
  running.finally(() => { done = true; });
  while (!done) {
    const start = performance.now();
    await call('app.name');
    slowest = Math.max(slowest, performance.now() - start);
    await new Promise(resolve => setTimeout(resolve, 50));
  }
  return slowest;
}
(async () => {
  const files = await (await fetch('/files', {cache: 'no-store'})).json();
  for (const [name, body] of Object.entries(CASES)) {
    await fetch('/start/' + name, {cache: 'no-store'});
    const start = performance.now();
    const running = (async () => new Function('call', 'attempt', 'files',
        'return (async () => {' + body + '})()')(call, attempt, files))();
    const slowest = await beside(running.catch(() => {}));
    let result;
    try { result = await running; } catch (error) { result = {thrown: String(error)}; }
    await report({name, result, ms: performance.now() - start, slowest});
  }
})().catch(error => report({error: String(error)}));
"""


def serve_cases(panel, cases, files=None, prelude=""):
    """The panel's page that plays `cases` (name → body), with `files` at /files and the
    script `prelude` run first."""
    panel.page("/files", json.dumps(files or {}), content_type="application/json")
    for name in cases:
        panel.page(f"/start/{name}", "")
    panel.page("/", reporting_page(f"const CASES = {json.dumps(cases)};\n" + prelude + PAGE))


def play_cases(test, app, panel, cases, memory, memory_bound_mib, answer_seconds, longer=None, floods=()):
    """Starts the program and measures each case as the page plays it. `memory` samples the
    watched processes' memory in KiB; it may grow at most `memory_bound_mib` during a case.
    A case answers within `answer_seconds`, or its own bound in `longer`; the page's other
    calls answer within `answer_seconds` too, except beside `floods`, whose calls go first.
    Returns each case's result."""
    app.start()
    wait_until(lambda: "/start/" + next(iter(cases)) in panel.requests, timeout=30, what="the panel page")
    time.sleep(1)
    resting = memory()
    figures, results = {}, {}
    for name in cases:
        with test.subTest(name):
            watch = PeakWatch(memory, 0.02)
            loop = loop_watch(app)
            try:
                outcome = panel.next_report(timeout=60)
            except AssertionError:
                outcome = None
            finally:
                peak = watch.stop()
                slowest_loop = loop.stop()
            if outcome is None:
                figures[name] = ("no answer in 60 s", None, (peak - resting) // 1024, round(slowest_loop, 2))
                test.fail(f"no answer: the program is stuck in {name}")
            test.assertEqual(outcome.get("name"), name, f"the page stopped answering: {outcome}")
            results[name] = outcome["result"]
            figures[name] = (round(outcome["ms"]), round(outcome["slowest"]), (peak - resting) // 1024,
                             round(slowest_loop, 2))
            test.assertLess(outcome["ms"], (longer or {}).get(name, answer_seconds) * 1000, "the case took too long")
            test.assertLess(slowest_loop, LOOP_SECONDS, "the main loop did not answer in time")
            if name not in floods:
                test.assertLess(outcome["slowest"], answer_seconds * 1000, "the page's other calls waited")
            test.assertLess(peak - resting, memory_bound_mib * 1024, "the watched process grew too much")
    print("\ncase: ms, slowest other call ms, peak memory growth MiB, slowest main loop s", figures)
    test.assertEqual(set(results), set(cases), "some cases did not answer")
    return results
