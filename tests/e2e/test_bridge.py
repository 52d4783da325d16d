"""The script bridge in the real program: who may call, and the day snapshot commands."""

import os
import stat
import unittest

from tressio_e2e import ADMIN_PORT, App, PanelServer, reporting_page


class BridgeTest(unittest.TestCase):
    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.foreign = PanelServer(host="127.0.0.1")
        self.app = App()

    def tearDown(self):
        self.app.close()
        self.panel.close()
        self.foreign.close()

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

    def test_page_of_another_origin_is_refused(self):
        # The panel links to a page on another port; the window follows the link.
        self.foreign.page("/", reporting_page("""
            (async () => {
              report({
                save: await attempt('save_snapshot', {json: '{}'}),
                load: await attempt('load_snapshot'),
                show: await attempt('window.show'),
                bridge: typeof window.tressio,
              });
            })();"""))
        self.panel.page("/", f"<script>location.href = '{self.foreign.url}/';</script>")
        self.app.start()
        result = self.foreign.next_report()
        self.assertEqual(result["bridge"], "object", "the bridge exists in every page")
        self.assertEqual(result["save"], {"ok": False, "error": "Command save_snapshot not allowed by ACL"})
        self.assertEqual(result["load"], {"ok": False, "error": "Command load_snapshot not allowed by ACL"})
        self.assertEqual(result["show"], {"ok": False, "error": "Command window.show not allowed by ACL"})
        self.assertFalse(os.path.exists(self.app.snapshot_path))

    def test_foreign_iframe_inside_the_panel_is_refused(self):
        # "localhost" is another origin than the panel's "127.0.0.1".
        frame_url = f"http://localhost:{self.foreign.port}"
        self.foreign.page("/frame", reporting_page("""
            (async () => {
              report({from: 'frame',
                      load: await attempt('load_snapshot'),
                      save: await attempt('save_snapshot', {json: 'stolen'})});
            })();""", report_url=frame_url))
        result = self.run_panel(f"""
            document.addEventListener('DOMContentLoaded', () => {{
              const frame = document.createElement('iframe');
              frame.src = '{frame_url}/frame';
              document.body.appendChild(frame);
            }});
            (async () => {{ report({{from: 'panel', load: await attempt('load_snapshot')}}); }})();""")
        self.assertEqual(result, {"from": "panel", "load": {"ok": True, "value": None}})
        framed = self.foreign.next_report()
        self.assertEqual(framed["load"], {"ok": False, "error": "Command load_snapshot not allowed by ACL"})
        self.assertEqual(framed["save"], {"ok": False, "error": "Command save_snapshot not allowed by ACL"})
        self.assertFalse(os.path.exists(self.app.snapshot_path))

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
