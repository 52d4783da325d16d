"""Menus and tray icons that the panel's page script makes, in the real program."""

import json
import os
import subprocess
import tempfile
import unittest

import dbus

from dbus_standins import (ITEM_INTERFACE, PROPERTIES_INTERFACE, StandIn, TrayMenu, find_tray_item,
                           program_tray_menu)
from tressio_e2e import ADMIN_PORT, App, PanelServer, reporting_page, wait_until

OWN_ITEM_PATH = "/org/ayatana/NotificationItem/ru_tressio_desktop"
OWN_LABELS = ["Открыть Трессио", "Выйти"]

# Steps the test lets the page take: the page waits until /go/<name> answers, with the
# step's arguments as JSON. Every menu activation the page hears is reported.
STEPS = """
async function go(name) {
  for (;;) {
    const answer = await fetch('/go/' + name, {cache: 'no-store'});
    if (answer.ok) return answer.json();
    await new Promise(resolve => setTimeout(resolve, 100));
  }
}
const call = window.tressio.invoke;
tressio.event.listen({event: 'menu:activated', handler: event => report({activated: event.payload})});
"""

PAGE_TRAY = STEPS + """
(async () => {
  const rgba = [];
  for (let i = 0; i < 16 * 16; i++) rgba.push(200, 30, 90, 255);
  const icon = await call('image.from_rgba', {width: 16, height: 16, rgba});
  const book = await call('menu.new', {kind: 'text', id: 'book', text: 'Записать клиента'});
  const menu = await call('menu.new', {items: [book]});
  const tray = await call('tray.new', {id: 'visits', icon, menu, tooltip: 'Записи на сегодня', title: '3'});
  report({tray, menu, found: await call('tray.get_by_id', {id: 'visits'})});

  const shared = await go('change');
  await call('tray.set_tooltip', {rid: tray, tooltip: 'Записей нет'});
  await call('tray.set_title', {rid: tray, title: '0'});
  const refused = await attempt('tray.set_temp_dir', {rid: tray, path: shared.shared});
  const refusedLink = await attempt('tray.set_temp_dir', {rid: tray, path: shared.link});
  const accepted = await attempt('tray.set_temp_dir', {rid: tray, path: shared.private});
  await call('tray.set_icon', {rid: tray, icon});
  await call('menu.set_text', {rid: book, text: 'Записать'});
  report({changed: true, refused, refusedLink, accepted});

  await go('remove');
  report({removed: await call('tray.remove_by_id', {id: 'visits'}),
          again: await call('tray.get_by_id', {id: 'visits'})});

  await go('second');
  report({second: await call('tray.new', {id: 'left', icon})});
  await go('leave');
  location.href = '/elsewhere';
})().catch(error => report({error: String(error)}));
"""

PAGE_MENU = STEPS + """
document.documentElement.style.background = 'rgb(0, 0, 255)';
(async () => {
  const visit = await call('menu.new', {kind: 'text', id: 'new-visit', text: 'Новая запись',
                                        accelerator: 'CmdOrCtrl+Shift+K'});
  const quiet = await call('menu.new', {kind: 'check', id: 'quiet', text: 'Без звука', accelerator: 'CmdOrCtrl+Shift+J'});
  const visits = await call('menu.new', {kind: 'submenu', id: 'visits', text: 'Записи', items: [visit, quiet]});
  const menu = await call('menu.new', {items: [visits]});
  await call('menu.set_as_window_menu', {rid: menu});
  await new Promise(resolve => setTimeout(resolve, 300));
  report({installed: menu, webview: await call('webview.position', {})});
  await go('check');
  report({quiet: await call('menu.is_checked', {rid: quiet})});
  await go('popup');
  const context = await call('menu.create_default', {});
  report({popup: context, shown: await call('menu.popup', {rid: context})});
})().catch(error => report({error: String(error)}));
"""


def properties(service, path):
    item = dbus.SessionBus().get_object(service, path, introspect=False)
    return item.GetAll(ITEM_INTERFACE, dbus_interface=PROPERTIES_INTERFACE)


def pixel(path, x, y):
    result = subprocess.run(["convert", path, "-format", f"%[pixel:p{{{x},{y}}}]", "info:-"],
                            capture_output=True, text=True, check=True)
    return result.stdout.strip()


class PageScriptTest(unittest.TestCase):
    def start(self, script):
        self.watcher = StandIn("watcher")
        self.watcher.start()
        self.addCleanup(self.watcher.stop)
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.panel.page("/", reporting_page(script))
        self.panel.page("/elsewhere", reporting_page("report({elsewhere: true});"))
        app = App()
        self.addCleanup(app.close)
        app.start()
        return app, app.wait_ready()

    def step(self, name, **arguments):
        self.panel.page("/go/" + name, json.dumps(arguments), content_type="application/json")

    def report(self):
        report = self.panel.next_report()
        self.assertNotIn("error", report)
        return report


class PageTrayTest(PageScriptTest):
    def test_a_page_made_tray_icon_lives_beside_the_programs_own(self):
        app, _window = self.start(PAGE_TRAY)
        made = self.report()
        self.assertEqual(made["found"], made["tray"])
        service, path = find_tray_item(f"ru.tressio.desktop-page-tray-{made['tray']}")
        own = program_tray_menu(app.process.pid, OWN_ITEM_PATH)
        self.assertNotEqual(path, OWN_ITEM_PATH)
        self.watcher.wait_for(lambda record: len(record["items"]) >= 2 or None, timeout=20)

        shown = properties(service, path)
        self.assertEqual(shown["IconAccessibleDesc"], "Записи на сегодня")
        self.assertEqual((shown["Title"], shown["XAyatanaLabel"]), ("3", "3"))
        icon_directory = str(shown["IconThemePath"])
        self.assertEqual(os.stat(icon_directory).st_mode & 0o777, 0o700)

        menu = TrayMenu(service, path)
        self.assertEqual(menu.labels(), ["Записать клиента"])
        menu.click("Записать клиента")
        self.assertEqual(self.report(), {"activated": {"id": "book", "menu": made["menu"]}})

        # Icon files only go where no one else can swap them.
        private = tempfile.mkdtemp(prefix="tressio-icons-")
        self.addCleanup(subprocess.run, ["rm", "-rf", private])
        link = private + "-link"
        os.symlink(private, link)
        self.addCleanup(os.unlink, link)
        self.step("change", shared="/tmp", link=link, private=private)
        changed = self.report()
        self.assertFalse(changed["refused"]["ok"])
        self.assertIn("another user", changed["refused"]["error"])
        self.assertFalse(changed["refusedLink"]["ok"])
        self.assertTrue(changed["accepted"]["ok"])
        shown = properties(service, path)
        self.assertEqual(shown["IconAccessibleDesc"], "Записей нет")
        self.assertEqual((shown["Title"], shown["XAyatanaLabel"]), ("0", "0"))
        self.assertEqual(str(shown["IconThemePath"]), private)
        self.assertTrue(os.path.exists(os.path.join(private, str(shown["IconName"]) + ".png")))
        self.assertEqual(TrayMenu(service, path).labels(), ["Записать"], "the menu follows its items")

        self.step("remove")
        self.assertEqual(self.report(), {"removed": True, "again": None})
        with self.assertRaises(TimeoutError):
            find_tray_item(f"ru.tressio.desktop-page-tray-{made['tray']}", timeout=2)
        self.assertEqual(own.labels(), OWN_LABELS, "the program's own item is untouched")
        self.assertEqual(own.item_properties["Status"], "Active")

        # A tray icon goes with the page that made it.
        self.step("second")
        second = self.report()["second"]
        find_tray_item(f"ru.tressio.desktop-page-tray-{second}")
        self.step("leave")
        self.assertEqual(self.report(), {"elsewhere": True})
        wait_until(lambda: not self._exported(second), what="the page's tray icon to go")
        self.assertEqual(program_tray_menu(app.process.pid, OWN_ITEM_PATH).labels(), OWN_LABELS)

    @staticmethod
    def _exported(tray):
        try:
            find_tray_item(f"ru.tressio.desktop-page-tray-{tray}", timeout=0.2)
            return True
        except TimeoutError:
            return False


class WindowMenuTest(PageScriptTest):
    def test_a_window_menu_shows_above_the_page_and_reaches_it(self):
        app, window = self.start(PAGE_MENU)
        installed = self.report()
        bar_height = installed["webview"]["y"]
        self.assertGreater(bar_height, 10, "the web view moves down to make room for the menu bar")
        self.assertLess(bar_height, 80)

        shot = app.screenshot("page-window-menu")
        subprocess.run(["import", "-window", window, shot], check=True, capture_output=True)
        self.assertNotEqual(pixel(shot, 200, bar_height // 2), "srgb(0,0,255)", "the menu bar, not the page")
        self.assertEqual(pixel(shot, 200, bar_height + 20), "srgb(0,0,255)", "the page below it")

        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "key", "--window", window, "ctrl+shift+k"], check=True)
        self.assertEqual(self.report(), {"activated": {"id": "new-visit", "menu": installed["installed"]}})
        # Through the menu bar by keyboard: F10 opens the first menu.
        subprocess.run(["xdotool", "key", "F10"], check=True)
        subprocess.run(["xdotool", "key", "Down", "Down", "Return"], check=True)
        self.assertEqual(self.report(), {"activated": {"id": "quiet", "menu": installed["installed"]}})
        self.step("check")
        self.assertEqual(self.report(), {"quiet": True})

        # The default menu, popped up at the pointer: "Файл" first, then "Правка".
        subprocess.run(["xdotool", "mousemove", "--window", window, "400", "300"], check=True)
        self.step("popup")
        popup = self.report()
        self.assertIsNone(popup["shown"])
        subprocess.run(["xdotool", "key", "Down", "Down", "Right", "Return"], check=True)
        self.assertEqual(self.report(), {"activated": {"id": "undo", "menu": popup["popup"]}})


if __name__ == "__main__":
    unittest.main()
