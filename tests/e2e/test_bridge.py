"""The script bridge in the real program: who may call, and the day snapshot commands."""

import json
import os
import re
import signal
import stat
import subprocess
import unittest

from dbus_standins import StandIn
from tressio_e2e import App, PanelBesideForeignCase, add_frame_script, reporting_page, wait_until


class SyscallTrace:
    """strace attached to every thread of a running process, recording file writes,
    flushes and renames until stop(). Each successful call, in the order they ended, as
    (name, paths of its descriptors as strace names them, its string arguments)."""

    CALLS = "write,pwrite64,writev,fsync,fdatasync,rename,renameat,renameat2"
    START = re.compile(r"^(\d+)\s+(\w+)\((.*?)(?: <unfinished \.\.\.>|\)\s+=\s+(-?\d+).*)$")
    RESUMED = re.compile(r"^(\d+)\s+<\.\.\. (\w+) resumed>(.*?)\)\s+=\s+(-?\d+)")

    def __init__(self, pid, directory):
        self.output = os.path.join(directory, "strace.txt")
        self.process = subprocess.Popen(
            ["strace", "-f", "-qq", "-y", "-s", "0", "-o", self.output, "-e", "trace=" + self.CALLS,
             "-p", str(pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self._tracer(pid) == self.process.pid or self.process.poll() is not None,
                   what="strace to attach")
        if self.process.poll() is not None:
            raise AssertionError("strace could not attach to the program")

    @staticmethod
    def _tracer(pid):
        with open(f"/proc/{pid}/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("TracerPid:"))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)  # detaches; the program runs on
            self.process.wait(10)
        calls, unfinished = [], {}
        with open(self.output, encoding="utf-8", errors="replace") as trace:
            for line in trace:
                started = self.START.match(line)
                resumed = self.RESUMED.match(line)
                if started and started.group(4) is None:
                    unfinished[started.group(1)] = started.group(3)
                    continue
                if started:
                    name, args, status = started.group(2), started.group(3), started.group(4)
                elif resumed:
                    name, status = resumed.group(2), resumed.group(4)
                    args = unfinished.pop(resumed.group(1), "") + resumed.group(3)
                else:
                    continue
                if int(status) >= 0:
                    calls.append((name, re.findall(r"<([^<>]*)>", args), re.findall(r'"([^"]*)"', args)))
        return calls


class BridgeTest(PanelBesideForeignCase):
    def run_panel(self, script):
        self.panel.page("/", reporting_page(script))
        self.app.start()
        return self.panel.next_report()

    def test_panel_saves_and_loads_the_snapshot(self):
        document = '{"day":"2025-03-12","items":[{"time":"10:00","client":"Анна <b>"}]}'
        result = self.run_panel(f"""
            (async () => {{
              const saved = await attempt('save_snapshot', {{json: {document!r}}});
              const loaded = await attempt('load_snapshot');
              const wrongType = await attempt('save_snapshot', {{json: {{day: 1}}}});
              const missing = await attempt('save_snapshot', {{}});
              const caseDiffers = await attempt('Load_Snapshot');
              const notObject = await attempt('load_snapshot', [1, 2]);
              const noName = await attempt('');
              const again = await attempt('load_snapshot');
              report({{saved, loaded, wrongType, missing, caseDiffers, notObject, noName, again}});
            }})();""")
        self.assertEqual(result["saved"], {"ok": True, "value": None})
        self.assertEqual(result["loaded"], {"ok": True, "value": document})
        self.assertEqual(result["again"], {"ok": True, "value": document}, "rejected saves keep the file")
        for key in ("wrongType", "missing"):
            self.assertFalse(result[key]["ok"])
            self.assertIn("save_snapshot", result[key]["error"])
            self.assertIn("json", result[key]["error"])
        self.assertEqual(result["caseDiffers"], {"ok": False, "error": "Command Load_Snapshot not allowed by ACL"})
        self.assertFalse(result["notObject"]["ok"])
        self.assertFalse(result["noName"]["ok"])

        with open(self.app.snapshot_path, encoding="utf-8") as snapshot:
            self.assertEqual(snapshot.read(), document)
        self.assertEqual(stat.S_IMODE(os.stat(self.app.snapshot_path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.app.snapshot_path)).st_mode), 0o700)
        self.assertEqual(self.app.log_lines(), ["запуск", "окно и трей созданы"])

    def test_save_flushes_a_file_beside_the_snapshot_then_renames_it_over(self):
        # The program's system calls, seen by strace: the new text goes to a file beside
        # the snapshot, which is flushed to disk after its last write and before it is
        # renamed over the snapshot, so that a crash never leaves a cut-short snapshot.
        document = json.dumps({"day": "2025-03-12", "items": [{"time": "10:00", "client": "Анна"}]})
        # The page saves once told to, so that strace is attached by then.
        self.panel.page("/", reporting_page(f"""
            (async () => {{
              while ((await fetch('/go', {{cache: 'no-store'}})).status !== 200)
                await new Promise((resolve) => setTimeout(resolve, 50));
              report(await attempt('save_snapshot', {{json: {json.dumps(document)}}}));
            }})();"""))
        self.app.start()
        self.app.wait_ready()
        trace = SyscallTrace(self.app.process.pid, self.app.root)
        self.addCleanup(trace.stop)
        self.panel.page("/go", "go", content_type="text/plain")
        self.assertEqual(self.panel.next_report(), {"ok": True, "value": None})
        calls = trace.stop()

        target = self.app.snapshot_path
        renames = [i for i, (name, _, strings) in enumerate(calls)
                   if name.startswith("rename") and strings[-1:] == [target]]
        self.assertEqual(len(renames), 1, calls)
        renamed = calls[renames[0]][2][0]
        self.assertEqual(os.path.dirname(renamed), os.path.dirname(target), "renamed within one directory")
        before = [name for name, fds, _ in calls[:renames[0]] if fds[:1] == [renamed]]
        writes = [i for i, name in enumerate(before) if name.startswith(("write", "pwrite"))]
        self.assertTrue(writes, f"the text was not written to {renamed}")
        self.assertIn(before[-1], ("fsync", "fdatasync"),
                      f"{renamed} is not flushed after its last write and before the rename: {before}")
        with open(target, encoding="utf-8") as snapshot:
            self.assertEqual(snapshot.read(), document)

    def test_pages_and_frames_of_another_origin_are_refused(self):
        # Every command and service operation the panel may use, called from a foreign
        # document: refused, and nothing happens. "localhost" is another origin than the
        # panel's "127.0.0.1". The foreign document then hands over to the panel, which
        # shows a marker notification: a refused notification arriving late would come
        # before it.
        calls = [("save_snapshot", {"json": "stolen"}), ("load_snapshot", {}), ("window.show", {}),
                 ("window.set_focus", {}), ("notification.notify", {"title": "spam"})]
        marker = "attempt('notification.notify', {title: 'маркер'})"
        frame_url = f"http://localhost:{self.foreign.port}"
        contexts = {
            "page": (self.foreign.url, f"<script>location.href = '{self.foreign.url}/';</script>"),
            "frame": (frame_url, reporting_page(add_frame_script(f"{frame_url}/") + f"""
                window.addEventListener('message', () => {marker});
                (async () => {{ report({{panel: await attempt('load_snapshot')}}); }})();""")),
        }
        for context, (origin, panel_page) in contexts.items():
            with self.subTest(context=context), StandIn(["notifications"]) as notifications:
                self.foreign.page("/", reporting_page(f"""
                    (async () => {{
                      const result = {{bridge: typeof window.tressio}};
                      for (const [command, args] of {json.dumps(calls)})
                        result[command] = await attempt(command, args);
                      result.constructed = await new Promise((resolve) => {{
                        const notification = new Notification('spam');
                        notification.onerror = () => resolve('error');
                        notification.onshow = () => resolve('shown');
                      }});
                      await report(result);
                      if (window.top === window) location.href = '{self.panel.url}/marker';
                      else parent.postMessage('done', '*');
                    }})();""", report_url=origin))
                self.panel.page("/", panel_page)
                self.panel.page("/marker", reporting_page(marker))
                app = App()
                self.addCleanup(app.close)
                app.start()
                if context == "frame":
                    self.assertEqual(self.panel.next_report(), {"panel": {"ok": True, "value": None}})
                result = self.foreign.next_report()
                self.assertEqual(result.pop("bridge"), "object", "the bridge exists in every document")
                self.assertEqual(result.pop("constructed"), "error")
                self.assertEqual(result, {command: {"ok": False, "error": f"Command {command} not allowed by ACL"}
                                          for command, _ in calls})

                notifications.wait_for(lambda record: record.get("notifications"), timeout=20)
                self.assertEqual([n["summary"] for n in notifications.record()["notifications"]], ["маркер"])
                self.assertFalse(os.path.exists(app.snapshot_path))
                app.close()

    def test_window_operations_beyond_show_and_focus_are_refused(self):
        result = self.run_panel("""
            (async () => {
              report({
                close: await attempt('window.close'),
                hide: await attempt('window.hide'),
                setSize: await attempt('window.set_size', {width: 10, height: 10}),
                register: await attempt('global_shortcut.register', {shortcut: 'CmdOrCtrl+Q'}),
                show: await attempt('window.show'),
                focus: await attempt('window.set_focus'),
              });
            })();""")
        for name, operation in (("close", "window.close"), ("hide", "window.hide"),
                                ("setSize", "window.set_size"), ("register", "global_shortcut.register")):
            self.assertEqual(result[name], {"ok": False, "error": f"Command {operation} not allowed by ACL"})
        self.assertEqual(result["show"], {"ok": True, "value": None})
        self.assertEqual(result["focus"], {"ok": True, "value": None})
        self.assertTrue(self.app.is_viewable(self.app.window()))
        self.assertEqual(self.app.log_lines(), ["запуск", "окно и трей созданы"])


if __name__ == "__main__":
    unittest.main()
