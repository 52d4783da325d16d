"""Service calls from the panel's own page that try to freeze, crash or exhaust the program.

Each case answers with its result or its error within a few seconds; meanwhile the program
keeps answering the page's other calls, the window's process stays within a few hundred MiB
of where it started, and at the end SIGTERM still ends it.
"""

import json
import os
import re
import signal
import struct
import time
import unittest
import zlib

from case_table import LOOP_SECONDS, play_cases, serve_cases
from memory import pss_kib
from tressio_e2e import ADMIN_PORT, App, PanelServer, PeakWatch, loop_watch, reporting_page, wait_until, web_processes

# The window's process may grow this much above its resting size during a case.
MEMORY_BOUND_MIB = 400
# A case must answer within this many seconds, and so must the calls made beside it.
ANSWER_SECONDS = 5
# Cases of many calls, which are answered one after another at the bridge's pace: the
# calls made beside them wait their turn behind them.
FLOODS = {"deep_chain": 60}
# Cases refused only at a bound of their own, in seconds, past ANSWER_SECONDS.
SLOW_REFUSALS = {"blurred_svg": 15}

# One rectangle blurred over 8192×8192 pixels, in 300 bytes: a long decode that takes much memory.
BLURRED_SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="8192" height="8192">'
               '<filter id="b"><feGaussianBlur stdDeviation="80"/></filter>'
               '<rect width="8192" height="8192" fill="red" filter="url(#b)"/></svg>')


def png(width, height, colour_type, channels):
    """A PNG of one colour, all zeros: a few hundred KB however many pixels it has."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\0" * (1 + width * channels)
    packer = zlib.compressobj(9)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


# Each case is the body of an async function with `call` (which rejects) and `attempt`
# (which answers {ok, value} or {ok, error}) at hand, and `files`, the paths the test made.
CASES = {
    # Handles without end: images of one pixel.
    "handles": """
        const made = [];
        for (let i = 0; i < 5000; i++)
          made.push(attempt('image.from_rgba', {rgba: [1, 2, 3, 4], width: 1, height: 1}));
        const answers = await Promise.all(made);
        const kept = answers.filter(answer => answer.ok).map(answer => answer.value);
        const errors = [...new Set(answers.filter(answer => !answer.ok).map(answer => answer.error))];
        await call('resources.close', {rid: kept[0]});
        const again = await attempt('image.from_rgba', {rgba: [1, 2, 3, 4], width: 1, height: 1});
        await Promise.all(kept.slice(1).map(rid => call('resources.close', {rid})));
        return {kept: kept.length, errors, again: again.ok};
    """,
    # An item shared by many submenus: each level would hold 30,000 copies of the last.
    "shared_items": """
        const item = await call('menu.new', {kind: 'text', id: 'leaf', text: 'x'});
        let last = item;
        const levels = [];
        for (let i = 0; i < 3; i++) {
          const made = await attempt('menu.new', {kind: 'submenu', text: 's', items: Array(30000).fill(last)});
          levels.push(made);
          if (made.ok) last = made.value;
        }
        // Within the count of items, but each level a thousand times the last.
        let wide = item;
        const wider = [];
        for (let i = 0; i < 3; i++) {
          const made = await attempt('menu.new', {kind: 'submenu', text: 's', items: Array(1000).fill(wide)});
          wider.push(made);
          if (made.ok) wide = made.value;
        }
        const root = await call('menu.new', {});
        const appended = await attempt('menu.append', {rid: root, items: Array(2).fill(wide)});
        return {levels, wider, appended,
                get: await attempt('menu.get', {rid: wide, id: 'none'}),
                installed: await attempt('menu.set_as_window_menu', {rid: root}),
                popup: await attempt('menu.popup', {rid: root})};
    """,
    # A chain of 150,000 nested submenus, each made from the handle the last one will get.
    "deep_chain": """
        const first = await call('menu.new', {kind: 'submenu', text: 'd'});
        const made = [];
        for (let i = 1; i <= 150000; i++)
          made.push(attempt('menu.new', {kind: 'submenu', text: 'd', items: [first + i - 1]}));
        const answers = await Promise.all(made);
        const kept = answers.filter(answer => answer.ok).map(answer => answer.value);
        const deepest = kept.length ? kept[kept.length - 1] : first;
        const errors = [...new Set(answers.filter(answer => !answer.ok).map(answer => answer.error))];
        const root = await attempt('menu.new', {items: [deepest]});
        return {made: kept.length, errors: errors.slice(0, 3), root,
                get: await attempt('menu.get', {rid: deepest, id: 'none'}),
                installed: root.ok ? await attempt('menu.set_as_window_menu', {rid: root.value}) : null};
    """,
    "device": "return attempt('image.from_path', {path: '/dev/ptmx'});",
    "fifo": "return attempt('image.from_path', {path: files.fifo});",
    "directory": "return attempt('image.from_path', {path: '/'});",
    # 100 megapixels in a few hundred KB: refused from its header.
    "huge_png": "return attempt('image.from_path', {path: files.huge});",
    # 16 megapixels are allowed in an image, but too many to hand back as a list of numbers.
    "rgba_answer": """
        const image = await call('image.from_path', {path: files.large});
        return {size: await call('image.size', {rid: image}), rgba: await attempt('image.rgba', {rid: image}),
                closed: await call('resources.close', {rid: image})};
    """,
    "rgba_overflow": """
        const made = await attempt('image.from_rgba', {rgba: [], width: 2 ** 32, height: 2 ** 32});
        return {made, size: made.ok ? await call('image.size', {rid: made.value}) : null};
    """,
    "path_resolve": "return (await call('path.resolve', {paths: Array(200000).fill('a')})).length;",
    # The decoders work for long on a few bytes: bounded in time and memory, away from the window.
    "blurred_svg": """
        const bytes = Array.from(new TextEncoder().encode(files.svg));
        return {first: await attempt('image.from_bytes', {bytes}),
                small: await attempt('image.from_bytes', {bytes: Array.from(new TextEncoder().encode(
                    '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2"/>'))})};
    """,
}

# Texts a page makes the program keep, each past its limit, and the page's budget of them all.
KIB = 1024
TEXT_CASES = {
    # Window menu bars of a thousand menus, named by texts at their limit or by one letter.
    "menu_bars": """
        const long = await call('menu.new', {kind: 'text', id: 'long', text: 'я'.repeat(16 * 1024)});
        const short = await call('menu.new', {kind: 'text', id: 'short', text: 'x'});
        const installed = [];
        for (const item of [long, short]) {
          const bar = await call('menu.new', {items: Array(1024).fill(item)});
          installed.push(await attempt('menu.set_as_window_menu', {rid: bar}));
          // The window lays its bar out once the call has answered.
          await new Promise(resolve => setTimeout(resolve, 1500));
        }
        return {over: await attempt('menu.new', {kind: 'text', text: 'x'.repeat(32 * 1024 + 1)}), installed,
                text: (await call('menu.text', {rid: long})).length};
    """,
    # The rest, as a page that keeps texts of 1 MiB again and again would: each is refused.
    "menu_texts": """
        const item = await call('menu.new', {kind: 'text', text: 'x'});
        return [await attempt('menu.set_text', {rid: item, text: MIB}),
                ...await repeat(i => attempt('menu.new', {kind: 'text', id: String(i) + MIB}))];
    """,
    "event_names": "return repeat(i => attempt('event.listen', {event: String(i) + MIB}));",
    "notifications": """
        return [...await repeat(i => attempt('notification.notify', {title: 'x', data: String(i) + MIB})),
                await attempt('notification.notify', {title: MIB})];
    """,
    "channels_and_action_types": """
        return [...await repeat(i => attempt('notification.create_channel', {id: String(i), name: MIB})),
                await attempt('notification.register_action_types', {types: [{id: MIB, actions: []}]})];
    """,
    "tray_texts": """
        return [await attempt('tray.new', {title: MIB}), await attempt('tray.new', {tooltip: MIB})];
    """,
}
# Many texts each within its limit: together they meet the page's budget.
BUDGET_CASES = {
    "menu_items": """
        const made = [];
        for (let i = 0; i < 1100; i++) {
          const item = await attempt('menu.new', {kind: 'text', text: 'x'.repeat(32 * 1024)});
          made.push(item);
          if (!item.ok) break;
        }
        const kept = made.filter(answer => answer.ok).map(answer => answer.value);
        const refused = made.filter(answer => !answer.ok).map(answer => answer.error);
        const again = await attempt('menu.new', {kind: 'text', text: 'x'.repeat(32 * 1024)});
        await call('resources.close', {rid: kept[0]});
        const closed = await attempt('menu.new', {kind: 'text', text: 'x'.repeat(32 * 1024)});
        await Promise.all(kept.slice(1).map(rid => call('resources.close', {rid})));
        return {kept: kept.length, refused, again, closed};
    """,
}
BATCH_CASES = {
    "batch": """
        const one = {title: 'Анна, 10:00', body: 'стрижка'};
        return {big: await attempt('notification.batch', {notifications: Array(100000).fill(one)}),
                largest: await attempt('notification.batch', {notifications: Array(1000).fill(one)})};
    """,
}

# What the text tables have at hand besides `call`, `attempt` and `files`.
HELPERS = """
const MIB = 'x'.repeat(1024 * 1024);
// `make(i)` for i from 0 to 19, one after another.
async function repeat(make) {
  const answers = [];
  for (let i = 0; i < 20; i++) answers.push(await make(i));
  return answers;
}
"""

TOO_MANY_ITEMS = r"invalid args `items` for command `menu\.new`: expected at most 1024 items in one menu"
TOO_MANY_ENTRIES = r"^the menu would have more than 1024 entries, counting each place an item appears$"
TOO_DEEP = r"^the menu would nest submenus more than 16 levels deep$"
NOT_REGULAR = r"^the image cannot be read: not a regular file: "
DECODE_BOUND = (r"^the image cannot be read: decoding it (took more than (5 s of processor time|10 s)|needed more "
                r"than 1024 MiB of memory)$")


TOO_MUCH_TEXT = ("the page keeps too much text: at most 32 MiB in all its menus, tray icons, notifications, channels "
                 "and action types at once; close or remove some")


def refused(error):
    return {"ok": False, "error": error}


def over_limit(key, command, limit):
    return refused(f"invalid args `{key}` for command `{command}`: expected a string of at most {limit} bytes")


def memory_watch(pid):
    """The peak PSS of one process in KiB while it runs."""
    return PeakWatch(lambda: pss_kib(pid), 0.02)


class HostileServicesTest(unittest.TestCase):
    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.app = App()
        self.addCleanup(self.app.close)

    def assertEndsOnSigterm(self):
        self.app.process.send_signal(signal.SIGTERM)
        try:
            self.app.process.wait(10)
        except Exception:
            self.fail("SIGTERM did not end the program")

    def test_hostile_calls_are_bounded(self):
        files = {"fifo": os.path.join(self.app.root, "fifo"), "huge": os.path.join(self.app.root, "huge.png"),
                 "large": os.path.join(self.app.root, "large.png"), "svg": BLURRED_SVG}
        os.mkfifo(files["fifo"])
        with open(files["huge"], "wb") as out:
            out.write(png(10000, 10000, 0, 1))
        with open(files["large"], "wb") as out:
            out.write(png(4096, 4096, 6, 4))
        results = self.run_cases(CASES, files)
        self.check_results(results)
        self.assertEndsOnSigterm()

    def run_cases(self, table, files):
        """Plays the cases of `table` on the panel page, one after another; their results."""
        # HOSTILE_CASES=device,fifo runs some of the cases only.
        only = os.environ.get("HOSTILE_CASES")
        cases = {name: body for name, body in table.items() if not only or name in only.split(",")}
        if not cases:
            self.skipTest("none of these cases chosen")
        serve_cases(self.panel, cases, files, prelude=HELPERS)
        results = play_cases(self, self.app, self.panel, cases, lambda: pss_kib(self.app.process.pid),
                             MEMORY_BOUND_MIB, ANSWER_SECONDS, longer={**SLOW_REFUSALS, **FLOODS}, floods=FLOODS)
        self.assertIsNone(self.app.process.poll(), "the program ended")
        return results

    def test_kept_texts_are_bounded(self):
        for name, answers in self.run_cases(TEXT_CASES, {}).items():
            with self.subTest(name):
                if name == "menu_bars":
                    self.assertEqual(answers["over"], over_limit("text", "menu.new", 32 * KIB))
                    self.assertEqual(answers["installed"], [{"ok": True, "value": None}] * 2)
                    self.assertEqual(answers["text"], 16 * KIB, "the page reads back its whole text")
                    width, _ = self.app.geometry(self.app.window())
                    self.assertLessEqual(width, 1920, "the window is no wider than the screen")
                    continue
                expected = {
                    "menu_texts": [over_limit("text", "menu.set_text", 32 * KIB)] +
                                  [over_limit("id", "menu.new", 4 * KIB)] * 20,
                    "event_names": [over_limit("event", "event.listen", 4 * KIB)] * 20,
                    "notifications": [
                        refused("the notification is longer than 262144 bytes (256 KiB) as JSON text")] * 20 +
                                     [over_limit("title", "notification.notify", 32 * KIB)],
                    "channels_and_action_types": [over_limit("name", "notification.create_channel", 32 * KIB)] * 20 +
                                                 [refused("invalid args `types` for command "
                                                          "`notification.register_action_types`: expected a list of "
                                                          "objects with a text `id` of at most 4096 bytes")],
                    "tray_texts": [over_limit("title", "tray.new", 32 * KIB),
                                   over_limit("tooltip", "tray.new", 32 * KIB)],
                }[name]
                self.assertEqual(answers, expected)
        self.assertEndsOnSigterm()

    def test_a_pages_kept_texts_meet_one_budget(self):
        answers = self.run_cases(BUDGET_CASES, {})["menu_items"]
        # 32 MiB over 32 KiB of text and 512 bytes of bookkeeping (an item's id is its handle).
        self.assertEqual(answers["kept"], 1008)
        self.assertEqual(answers["refused"], [TOO_MUCH_TEXT])
        self.assertEqual(answers["again"], refused(TOO_MUCH_TEXT))
        self.assertTrue(answers["closed"]["ok"], "a closed item gives its bytes back")
        self.assertEndsOnSigterm()

    def test_a_batch_of_notifications_is_bounded(self):
        answers = self.run_cases(BATCH_CASES, {})["batch"]
        self.assertEqual(answers["big"], refused("invalid args `notifications` for command `notification.batch`: "
                                                 "expected at most 1000 notifications in one batch"))
        # Answered, whether or not a notification server is there to show them.
        self.assertNotIn("at most", answers["largest"].get("error", ""))
        self.assertEndsOnSigterm()

    def check_results(self, results):
        checks = {"handles": self.check_handles, "shared_items": self.check_shared_items,
                  "deep_chain": self.check_deep_chain, "rgba_answer": self.check_rgba}
        for name, result in results.items():
            with self.subTest(name):
                if name in checks:
                    checks[name](result)
                elif name in ("device", "fifo", "directory"):
                    self.assertRegex(result.get("error", ""), NOT_REGULAR)
                elif name == "huge_png":
                    self.assertEqual(result, {"ok": False, "error": "the image cannot be read: it is larger "
                                                                    "than 64 megapixels"})
                elif name == "rgba_overflow":
                    self.assertRegex(result["made"].get("error", ""),
                                     r"^invalid args `width` for command `image\.from_rgba`: expected a positive size of at "
                                     r"most 64 megapixels$")
                elif name == "blurred_svg":
                    self.assertRegex(result["first"].get("error", ""), DECODE_BOUND)
                    self.assertTrue(result["small"]["ok"], "the next image is decoded")
                elif name == "path_resolve":
                    self.assertEqual(result, len(self.app.root) + 200000 * 2)

    def check_shared_items(self, shared):
        for level in shared["levels"]:
            self.assertRegex(level.get("error", ""), TOO_MANY_ITEMS)
        self.assertTrue(shared["wider"][0]["ok"])
        for level in shared["wider"][1:]:
            self.assertRegex(level.get("error", ""), TOO_MANY_ENTRIES)
        self.assertRegex(shared["appended"].get("error", ""), TOO_MANY_ENTRIES)
        self.assertEqual(shared["get"], {"ok": True, "value": None})

    def check_deep_chain(self, chain):
        self.assertEqual(chain["made"], 15, "the chain is cut at 16 levels")
        self.assertTrue(any(re.search(TOO_DEEP, error) for error in chain["errors"]), chain["errors"])
        self.assertEqual(chain["get"], {"ok": True, "value": None})
        self.assertRegex(chain["root"].get("error", ""), TOO_DEEP)

    def check_rgba(self, rgba):
        self.assertEqual(rgba["size"], {"width": 4096, "height": 4096})
        self.assertEqual(rgba["rgba"], {"ok": False, "error": "the image is too large to hand back: image.rgba "
                                                             "answers for images of at most 1 megapixel"})

    def check_handles(self, handles):
        self.assertEqual(handles["kept"], 4096)
        self.assertEqual(len(handles["errors"]), 1)
        self.assertRegex(handles["errors"][0], r"^the page holds too many objects: at most 4096 ")
        self.assertTrue(handles["again"], "a closed handle makes room for another")

    def test_releasing_a_long_chain_with_the_page(self):
        """A chain as long as the page may make, released one link at a time when the page goes."""
        self.panel.page("/next", reporting_page("report({next: true});"))
        self.panel.page("/", reporting_page("""
            const call = (name, args) => window.tressio.invoke(name, args);
            (async () => {
              // Chains of 15 levels, each hung under the deepest submenu of the one before, to
              // 150,000 levels or as far as the program lets the page go.
              let top = null, bottom = null, made = 0;
              while (made < 150000) {
                let link = await attempt('menu.new', {kind: 'submenu', text: 'd'});
                if (!link.ok) break;
                const lowest = link.value;
                let upper = lowest;
                for (let i = 0; i < 14; i++) {
                  link = await attempt('menu.new', {kind: 'submenu', text: 'd', items: [upper]});
                  if (!link.ok) break;
                  upper = link.value;
                }
                if (!link.ok) break;
                if (bottom !== null && !(await attempt('menu.append', {rid: bottom, item: upper})).ok) break;
                if (top === null) top = upper;
                bottom = lowest;
                made += 15;
              }
              const get = await attempt('menu.get', {rid: top, id: 'none'});
              const root = await attempt('menu.new', {items: [top]});
              await report({made, get, root});
              location.href = '/next';
            })().catch(error => report({error: String(error)}));"""))
        self.app.start()
        outcome = self.panel.next_report(timeout=60)
        self.assertGreater(outcome.get("made", 0), 4000, outcome)
        self.assertLess(outcome["made"], 4096)
        self.assertEqual(outcome["get"], {"ok": True, "value": None})
        self.assertRegex(outcome["root"].get("error", ""), f"{TOO_MANY_ENTRIES}|{TOO_DEEP}")
        self.assertEqual(self.panel.next_report(timeout=30), {"next": True}, "the next page loads")
        self.assertIsNone(self.app.process.poll(), "the program ended")
        self.assertEndsOnSigterm()

    def test_a_page_whose_web_process_keeps_ending_gives_way_to_the_launch_page(self):
        crash = "веб-процесс страницы завершился: сбой"
        gave_way = "веб-процесс страницы завершился 3 раза подряд: открыта стартовая страница"
        self.panel.page("/", reporting_page("report({loaded: true});"))
        self.app.start()
        waits = []
        for _ in range(3):
            self.assertEqual(self.panel.next_report(timeout=30), {"loaded": True})
            pids = wait_until(lambda: web_processes(self.app), what="the page's web process")
            for pid in pids:
                os.kill(pid, signal.SIGKILL)
            killed = time.monotonic()
            wait_until(lambda: self.app.log_lines().count(crash) > len(waits), what="the end logged")
            waits.append(killed)
        self.app.wait_for_log(gave_way, timeout=10)
        # The launch page finds the panel again.
        self.assertEqual(self.panel.next_report(timeout=30), {"loaded": True})
        print(f"\nreloads after 1st and 2nd end: {[round(b - a, 1) for a, b in zip(waits, waits[1:])]} s apart")
        self.assertEqual(self.app.log_lines(), ["запуск", "окно и трей созданы", crash, crash, crash, gave_way])
        self.assertEndsOnSigterm()

    def test_a_page_that_takes_memory_without_end_is_ended(self):
        ended = "веб-процесс страницы завершился: превышен предел памяти"
        day = json.dumps({"savedAt": "2025-03-12T09:05:00", "day": "2025-03-12", "items": []})
        self.app.seed_snapshot(day)
        # 100 MB every 100 ms, each byte written; the page stops at 6 GB so that a program that
        # never ends it does not take the machine.
        self.panel.page("/", reporting_page("""
            const kept = [];
            report({taking: true}).then(() => {
              const take = setInterval(() => {
                kept.push(new Uint8Array(100 * 1000 * 1000).fill(1));
                if (kept.length >= 60) clearInterval(take);
              }, 100);
            });"""))
        self.app.start()
        self.assertEqual(self.panel.next_report(timeout=30), {"taking": True})
        self.panel.page("/", reporting_page("report({loaded: true});"))
        pid = wait_until(lambda: web_processes(self.app), what="the page's web process")[0]
        watch = memory_watch(pid)
        loop = loop_watch(self.app)
        try:
            self.app.wait_for_log(ended, timeout=40)
        finally:
            peak = watch.stop()
            slowest_loop = loop.stop()
            print(f"\nthe web process's peak: {peak // 1024} MiB; main loop answered within {slowest_loop:.2f} s")
        self.assertEqual(self.panel.next_report(timeout=30), {"loaded": True}, "the page is loaded again")
        self.assertLess(slowest_loop, LOOP_SECONDS)
        self.assertEqual(self.app.log_lines(), ["запуск", "окно и трей созданы", ended])
        with open(self.app.snapshot_path, encoding="utf-8") as saved:
            self.assertEqual(saved.read(), day, "the saved day is untouched")
        self.assertEndsOnSigterm()

    def test_tray_icon_files_go_with_the_icons_that_show_them(self):
        private = os.path.join(self.app.root, "icons")
        os.mkdir(private, 0o700)
        default = os.path.join(self.app.runtime, "tressio-desktop", "icons")
        self.panel.page("/private", json.dumps(private), content_type="application/json")
        self.panel.page("/", reporting_page("""
            const call = (name, args) => window.tressio.invoke(name, args);
            async function go(name) {
              for (;;) {
                const answer = await fetch('/go/' + name, {cache: 'no-store'});
                if (answer.ok) return answer.json();
                await new Promise(resolve => setTimeout(resolve, 100));
              }
            }
            const pixels = red => { const rgba = []; for (let i = 0; i < 256; i++) rgba.push(red, 0, 0, 255); return rgba; };
            (async () => {
              const icons = [];
              for (const red of [10, 20, 30, 40])
                icons.push(await call('image.from_rgba', {width: 16, height: 16, rgba: pixels(red)}));
              const tray = await call('tray.new', {icon: icons[0]});
              for (const icon of icons.slice(1)) await call('tray.set_icon', {rid: tray, icon});
              await report({step: 'changed'});
              await go('close');
              await call('resources.close', {rid: tray});
              await report({step: 'closed'});
              const private = await (await fetch('/private', {cache: 'no-store'})).json();
              const second = await call('tray.new', {icon: icons[0]});
              await call('tray.set_temp_dir', {rid: second, path: private});
              await call('tray.set_icon', {rid: second, icon: icons[1]});
              await report({step: 'kept'});
            })().catch(error => report({error: String(error)}));"""))

        def files(directory):
            # The program's own tray icon has its file there too.
            return sorted(name for name in os.listdir(directory) if name.startswith("page-")) \
                if os.path.isdir(directory) else []
        self.app.start()
        self.assertEqual(self.panel.next_report(timeout=30), {"step": "changed"})
        self.assertEqual(len(files(default)), 1, "only the icon shown now has a file")
        self.panel.page("/go/close", "{}", content_type="application/json")
        self.assertEqual(self.panel.next_report(), {"step": "closed"})
        self.assertEqual(files(default), [])
        self.assertEqual(self.panel.next_report(), {"step": "kept"})
        self.assertEqual(files(default), [], "the first icon of the second tray was replaced")
        self.assertEqual(len(files(private)), 1)
        self.assertEndsOnSigterm()
        self.assertEqual(files(private), [], "the icon files go at exit")


if __name__ == "__main__":
    unittest.main()
