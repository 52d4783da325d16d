"""Every granted operation of the shell's own services, called once from the panel in the
real program, with what it must answer; and one refused operation per service."""

import os
import subprocess
import unittest

from dbus_standins import StandIn
from tressio_e2e import ADMIN_PORT, App, PanelServer, reporting_page

SOURCE_DIR = os.environ.get("TRESSIO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
ICON = os.path.abspath(os.path.join(SOURCE_DIR, "icons/32x32.png"))
with open(ICON, "rb") as icon_file:
    ICON_BYTES = list(icon_file.read())

# (operation, arguments as JavaScript, check of the answer). A check is a value the answer
# must equal, or a function of the answer and the test that says whether it is right.
CALLS = [
    ("app.name", "{}", "Трессио"),
    ("app.version", "{}", "0.1.0"),
    ("app.identifier", "{}", "ru.tressio.desktop"),
    ("app.shell_version", "{}", lambda v, t: v.startswith("WebKitGTK 2.")),
    ("app.bundle_type", "{}", None),
    ("app.supports_multiple_windows", "{}", False),
    ("window.list", "{}", ["main"]),
    ("window.scale_factor", "{}", 1),
    ("window.inner_size", "{}", {"width": 1280, "height": 860}),
    ("window.outer_size", "{}", lambda v, t: v["width"] >= 1280 and v["height"] >= 860),
    ("window.inner_position", "{}", lambda v, t: set(v) == {"x", "y"}),
    ("window.outer_position", "{}", lambda v, t: set(v) == {"x", "y"}),
    ("window.is_fullscreen", "{}", False),
    ("window.is_minimized", "{}", False),
    ("window.is_maximized", "{}", False),
    # The window was brought forward at start, with no other window on the display.
    ("window.is_focused", "{}", True),
    ("window.is_decorated", "{}", True),
    ("window.is_resizable", "{}", True),
    ("window.is_maximizable", "{}", True),
    ("window.is_minimizable", "{}", True),
    ("window.is_closable", "{}", True),
    ("window.is_visible", "{}", True),
    ("window.is_enabled", "{}", True),
    ("window.is_always_on_top", "{}", False),
    ("window.title", "{}", "Трессио"),
    # The session's GTK theme is the default one, light, and the program follows it.
    ("window.theme", "{}", "light"),
    ("window.current_monitor", "{}", lambda v, t: v["size"] == {"width": 1920, "height": 1080}),
    ("window.primary_monitor", "{}", lambda v, t: v["position"] == {"x": 0, "y": 0} and v["scale_factor"] == 1),
    ("window.monitor_from_point", "{x: 10, y: 10}", lambda v, t: v["size"] == {"width": 1920, "height": 1080}),
    ("window.monitor_from_point", "{x: 5000, y: 5000}", None),
    ("window.available_monitors", "{}", lambda v, t: len(v) == 1 and set(v[0]) == {"name", "position", "size",
                                                                                     "scale_factor"}),
    ("window.cursor_position", "{}", lambda v, t: isinstance(v["x"], int) and isinstance(v["y"], int)),
    ("window.activity_name", "{}", None),
    ("window.scene_identifier", "{}", None),
    ("window.toggle_maximize", "{}", None),
    ("window.show", "{}", None),
    ("window.set_focus", "{}", None),
    ("webview.list", "{}", [{"label": "main", "window_label": "main"}]),
    ("webview.position", "{}", {"x": 0, "y": 0}),
    ("webview.size", "{}", lambda v, t: v["width"] >= 980 and v["height"] >= 640),
    ("webview.toggle_devtools", "{}", True),
    ("webview.toggle_devtools", "{}", False),
    ("path.resolve_directory", "{directory: 'home'}", lambda v, t: v == t.app.home),
    ("path.resolve_directory", "{directory: 'app_data'}",
     lambda v, t: v == os.path.join(t.app.home, ".local/share/ru.tressio.desktop")),
    ("path.resolve_directory", "{directory: 'temp'}", lambda v, t: v == t.app.tmp),
    ("path.resolve", "{paths: ['a', '../b', 'c/']}", lambda v, t: v == os.path.join(t.app.root, "b/c")),
    ("path.normalize", "{path: '/a//b/../c/.'}", "/a/c"),
    ("path.join", "{paths: ['a', 'b/', '../c']}", "a/c"),
    ("path.dirname", "{path: '/a/b/c.txt'}", "/a/b"),
    ("path.extname", "{path: '/a/b/c.txt'}", ".txt"),
    ("path.basename", "{path: '/a/b/c.txt'}", "c.txt"),
    ("path.basename", "{path: '/a/b/c.txt', ext: '.txt'}", "c"),
    ("path.is_absolute", "{path: 'a/b'}", False),
    ("image.from_rgba", "{rgba: [255, 0, 0, 255, 0, 0, 255, 128], width: 2, height: 1}", lambda v, t: v > 0, "img"),
    ("image.size", "{rid: last['image.from_rgba']}", {"width": 2, "height": 1}),
    ("image.rgba", "{rid: last['image.from_rgba']}", [255, 0, 0, 255, 0, 0, 255, 128]),
    ("image.from_bytes", "{bytes: ICON_BYTES}", lambda v, t: v > 0),
    ("image.from_path", f"{{path: {ICON!r}}}", lambda v, t: v > 0),
    ("image.size", "{rid: last['image.from_path']}", {"width": 32, "height": 32}),
    ("resources.close", "{rid: last['image.from_path']}", None),
    ("event.listen", "{event: 'ping', handler: (e) => heard.push(e)}", lambda v, t: v > 0),
    ("event.emit", "{event: 'ping', payload: {n: 1}}", None),
    ("event.emit_to", "{target: 'main', event: 'ping', payload: 2}", None),
    ("event.unlisten", "{id: last['event.listen']}", True),
    ("app.add_listener", "{event: 'window:resized', handler: (e) => resized.push(e)}", lambda v, t: v > 0),
    ("app.remove_listener", "{id: 999999}", False),
    ("menu.new", "{}", lambda v, t: v > 0, "bar"),
    ("menu.new", "{kind: 'submenu', id: 'records', text: 'Записи'}", lambda v, t: v > 0, "sub"),
    ("menu.new", "{kind: 'text', id: 'visit', text: 'Запись'}", lambda v, t: v > 0, "visit"),
    ("menu.new", "{kind: 'check', id: 'mute', text: 'Без звука'}", lambda v, t: v > 0, "mute"),
    ("menu.new", "{kind: 'separator'}", lambda v, t: v > 0, "sep"),
    ("menu.new", "{kind: 'icon', id: 'pic', text: 'С картинкой', icon: saved.img}", lambda v, t: v > 0, "pic"),
    ("menu.append", "{rid: saved.sub, items: [saved.visit, saved.mute]}", None),
    ("menu.prepend", "{rid: saved.sub, item: saved.pic}", None),
    ("menu.insert", "{rid: saved.sub, item: saved.sep, position: 1}", None),
    ("menu.items", "{rid: saved.sub}", lambda v, t: [i["kind"] for i in v] == ["icon", "separator", "text", "check"]),
    ("menu.get", "{rid: saved.sub, id: 'visit'}", lambda v, t: v["text"] == "Запись"),
    ("menu.remove", "{rid: saved.sub, item: saved.pic}", True),
    ("menu.remove_at", "{rid: saved.sub, position: 0}", lambda v, t: v["kind"] == "separator"),
    ("menu.append", "{rid: saved.bar, item: saved.sub}", None),
    ("menu.text", "{rid: saved.visit}", "Запись"),
    ("menu.set_text", "{rid: saved.visit, text: 'Новая запись'}", None),
    ("menu.is_enabled", "{rid: saved.visit}", True),
    ("menu.set_enabled", "{rid: saved.visit, enabled: false}", None),
    ("menu.set_accelerator", "{rid: saved.visit, accelerator: 'CmdOrCtrl+Shift+K'}", None),
    ("menu.is_checked", "{rid: saved.mute}", False),
    ("menu.set_checked", "{rid: saved.mute, checked: true}", None),
    ("menu.is_checked", "{rid: saved.mute}", True),
    ("menu.set_icon", "{rid: saved.pic, icon: saved.img}", None),
    ("menu.create_default", "{}", lambda v, t: v > 0),
    ("menu.set_as_window_menu", "{rid: saved.bar}", None),
    ("menu.set_as_app_menu", "{rid: saved.bar}", None),
    ("menu.set_as_window_list_menu", "{rid: saved.sub}", None),
    ("menu.set_as_help_menu", "{rid: saved.sub}", None),
    ("menu.popup", "{rid: saved.sub}", None),
    ("tray.new", "{id: 'visits', tooltip: 'Записи', title: 'Салон'}", lambda v, t: v > 0, "tray"),
    ("tray.get_by_id", "{id: 'visits'}", lambda v, t: v > 0),
    ("tray.set_icon", "{rid: saved.tray, icon: saved.img}", None),
    ("tray.set_icon_as_template", "{rid: saved.tray, as_template: true}", None),
    ("tray.set_icon_with_template", "{rid: saved.tray, icon: saved.img, as_template: false}", None),
    ("tray.set_menu", "{rid: saved.tray, menu: saved.bar}", None),
    ("tray.set_show_menu_on_left_click", "{rid: saved.tray, show: true}", None),
    ("tray.set_temp_dir", "{rid: saved.tray, path: ICON_DIR}", None),
    ("tray.set_title", "{rid: saved.tray, title: 'Салон «Лаванда»'}", None),
    ("tray.set_tooltip", "{rid: saved.tray, tooltip: 'Нет новых записей'}", None),
    ("tray.set_visible", "{rid: saved.tray, visible: false}", None),
    ("tray.remove_by_id", "{id: 'visits'}", True),
    ("notification.is_permission_granted", "{}", True),
    ("notification.request_permission", "{}", "granted"),
    ("notification.permission_state", "{}", "granted"),
    ("notification.check_permissions", "{}", "granted"),
    ("notification.register_action_types", "{types: [{id: 'visit', actions: [{id: 'open', title: 'Открыть'}]}]}", None),
    ("notification.register_listener", "{}", lambda v, t: v > 0),
    ("notification.notify", "{title: 'Новая запись', body: 'Анна, 10:00', id: 7, action_type_id: 'visit'}", 7),
    ("notification.show", "{title: 'Второе'}", lambda v, t: isinstance(v, int)),
    ("notification.batch", "{notifications: [{title: 'Третье', id: 30}, {title: 'Четвёртое', id: 40}]}", [30, 40]),
    ("notification.get_pending", "{}", []),
    ("notification.get_active", "{}", lambda v, t: [n["id"] for n in v if "id" in n][:1] == [7] and len(v) == 4),
    ("notification.cancel", "{notifications: [30]}", None),
    ("notification.remove_active", "{notifications: [40]}", None),
    ("notification.create_channel", "{id: 'visits', name: 'Записи'}", None),
    ("notification.list_channels", "{}", [{"id": "visits", "name": "Записи"}]),
    ("notification.delete_channel", "{id: 'visits'}", None),
]

# What must be refused, whatever the arguments.
REFUSED = ["app.hide", "window.close", "window.set_size", "webview.print", "global_shortcut.register",
           "global_shortcut.unregister_all"]

# Errors that must be clear rejections, never a crash.
REJECTED = [
    ("image.from_bytes", "{bytes: [1, 2, 3]}", "the image cannot be read"),
    ("image.from_rgba", "{rgba: [1, 2, 3], width: 1, height: 1}", "invalid args `rgba` for command `image.from_rgba`"),
    ("image.from_rgba", "{rgba: [], width: 100000, height: 100000}", "invalid args"),
    ("image.from_path", "{path: '/nonexistent.png'}", "the image cannot be read"),
    ("image.size", "{rid: last['image.from_path']}", "invalid args `rid` for command `image.size`"),
    ("resources.close", "{rid: last['image.from_path']}", "invalid args `rid`"),
    ("path.resolve_directory", "{directory: 'nowhere'}", "invalid args `directory`"),
    ("path.join", "{paths: 'a'}", "invalid args `paths` for command `path.join`: expected a list"),
    ("event.emit", "{}", "invalid args `event` for command `event.emit`: expected a string"),
    ("tray.new", "{id: 'other', tooltip: 5}", "invalid args `tooltip`"),
    ("tray.set_temp_dir", "{rid: await window.tressio.invoke('tray.new', {id: 'again'}), path: '/tmp'}",
     "the directory may be written by another user: /tmp"),
    ("menu.append", "{rid: saved.sub, item: saved.bar}", "invalid args"),
]


def script(icon_dir):
    def rows(calls):
        return "[" + ",".join(f"[{row[0]!r}, async () => ({row[1]}), {row[3] if len(row) > 3 else ''!r}]"
                              for row in calls) + "]"
    return f"""
        const ICON_BYTES = {ICON_BYTES}, ICON_DIR = {icon_dir!r};
        const last = {{}}, saved = {{}}, heard = [], resized = [];
        async function call(name, args, key) {{
          // Callbacks stay on the page; the listeners' page-side methods keep them.
          const listener = {{'event.listen': 'event', 'app.add_listener': 'app'}}[name];
          try {{
            const value = listener ? await window.tressio[listener][listener === 'app' ? 'addListener' : 'listen'](args)
                                   : await window.tressio.invoke(name, args);
            last[name] = value;
            if (key) saved[key] = value;
            return {{ok: true, value: value === undefined ? null : value}};
          }} catch (error) {{ return {{ok: false, error: String(error)}}; }}
        }}
        (async () => {{
          const answers = [];
          for (const [name, args, key] of {rows(CALLS)}) answers.push(await call(name, await args(), key));
          const rejected = [];
          for (const [name, args] of {rows(REJECTED)}) rejected.push(await call(name, await args()));
          const refused = [];
          for (const name of {REFUSED!r}) refused.push(await call(name, {{}}));
          await new Promise((done) => setTimeout(done, 300));
          const t = window.tressio;
          const wrappers = [await t.app.getName(), await t.window.innerSize(), await t.path.join({{paths: ['x', 'y']}}),
                            Object.isFrozen(t.window), typeof t.webview.toggleDevtools];
          report({{answers, rejected, refused, heard, wrappers}});
          // The test resizes the window now; a listener hears it.
          const waited = Date.now();
          while (!resized.length && Date.now() - waited < 10000) await new Promise((d) => setTimeout(d, 50));
          report({{resized}});
        }})();"""


class PageServicesTest(unittest.TestCase):
    def setUp(self):
        self.notifications = StandIn(["notifications"])
        self.notifications.start()
        self.addCleanup(self.notifications.stop)
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.app = App()
        self.addCleanup(self.app.close)

    def test_every_granted_operation_answers_from_the_panel(self):
        icon_dir = os.path.join(self.app.home, "tray-icons")
        os.makedirs(icon_dir, mode=0o700)
        self.panel.page("/", reporting_page(script(icon_dir)))
        self.app.start()
        window = self.app.wait_ready()
        result = self.panel.next_report(timeout=60)
        self.assertEqual([len(result[key]) for key in ("answers", "rejected", "refused")],
                         [len(CALLS), len(REJECTED), len(REFUSED)])

        for (name, args, expected, *_), answer in zip(CALLS, result["answers"]):
            with self.subTest(name, args=args):
                self.assertTrue(answer["ok"], answer)
                if callable(expected):
                    self.assertTrue(expected(answer["value"], self), answer["value"])
                else:
                    self.assertEqual(answer["value"], expected)
        for (name, args, text), answer in zip(REJECTED, result["rejected"]):
            with self.subTest(name, args=args):
                self.assertFalse(answer["ok"], answer)
                self.assertIn(text, answer["error"])
        for name, answer in zip(REFUSED, result["refused"]):
            with self.subTest(name):
                self.assertEqual(answer, {"ok": False, "error": f"Command {name} not allowed by ACL"})
        self.assertEqual([(e["event"], e["payload"]) for e in result["heard"]], [("ping", {"n": 1}), ("ping", 2)])
        self.assertEqual(result["wrappers"], ["Трессио", {"width": 1280, "height": 860}, "x/y", True, "function"])

        shown = [(n["summary"], n["body"]) for n in self.notifications.record()["notifications"]]
        self.assertEqual(shown[:2], [("Новая запись", "Анна, 10:00"), ("Второе", "")])

        subprocess.run(["xdotool", "key", "Escape"], check=True)  # the popup menu
        subprocess.run(["xdotool", "windowsize", window, "1100", "700"], check=True)
        resized = self.panel.next_report()["resized"]
        self.assertTrue(resized, "the window's resize reached the listener")
        self.assertEqual(resized[0]["payload"], {"label": "main"})
        self.assertTrue(self.app.process.poll() is None)


if __name__ == "__main__":
    unittest.main()
