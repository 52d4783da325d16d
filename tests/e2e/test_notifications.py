"""The panel's standard web notifications become system notifications."""

import unittest

from dbus_standins import StandIn
from tressio_e2e import ADMIN_PORT, App, OtherApplication, PanelServer, WindowManager, reporting_page, wait_until


class ServerCase(unittest.TestCase):
    """The panel on its port and a notification server stand-in of `server_kind`."""
    server_kind = "notifications"

    def setUp(self):
        self.server = StandIn([self.server_kind])
        self.server.start()
        self.addCleanup(self.server.stop)
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.app = App()
        self.addCleanup(self.app.close)


class NotificationsTest(ServerCase):
    def test_panel_notification_reaches_the_notification_server(self):
        self.panel.page("/", reporting_page("""
            (async () => {
              const before = Notification.permission;
              const answer = await Notification.requestPermission();
              new Notification('Новая запись', {body: 'Анна, 10:00 — стрижка'});
              new Notification('Только заголовок');
              report({before, answer, after: Notification.permission});
            })();"""))
        self.app.start()
        result = self.panel.next_report()
        self.assertEqual(result["answer"], "granted")
        self.assertEqual(result["after"], "granted")
        self.assertIn(result["before"], ("default", "granted"))

        self.server.wait_for(lambda rec: len(rec.get("notifications", [])) >= 2)
        record = self.server.record()
        shown = [(n["summary"], n["body"]) for n in record["notifications"]]
        self.assertEqual(shown, [("Новая запись", "Анна, 10:00 — стрижка"), ("Только заголовок", "")])

    def test_an_action_click_reaches_the_page_and_remove_active_closes_it(self):
        self.panel.page("/", reporting_page("""
            (async () => {
              const notification = window.tressio.notification;
              await notification.registerActionTypes({types: [
                {id: 'visit', actions: [{id: 'confirm', title: 'Подтвердить'}]}]});
              await notification.registerListener({handler: async (event) => {
                const before = (await notification.active()).map(shown => shown.id);
                await notification.removeActive({notifications: [event.payload.id]});
                const after = await notification.active();
                report({step: 'clicked', event: event.event, payload: event.payload, before, after});
              }});
              const id = await notification.sendNotification(
                {title: 'Анна, 10:00', body: 'Стрижка', action_type_id: 'visit'});
              const active = (await notification.active()).map(shown => shown.id);
              report({step: 'shown', id, active});
            })();"""))
        self.app.start()
        shown = self.panel.next_report()
        self.assertEqual(shown["step"], "shown")
        self.assertEqual(shown["active"], [shown["id"]])
        sent = self.server.record()["notifications"]
        # The server has actions: it also hears of the default one, a click on the notification itself.
        self.assertEqual([(n["summary"], n["actions"]) for n in sent],
                         [("Анна, 10:00", ["default", "", "confirm", "Подтвердить"])])
        self.assertEqual(self.server.record()["closed"], [])

        self.server.control().Click(sent[0]["id"], "confirm")
        clicked = self.panel.next_report()
        self.assertEqual(clicked["event"], "notification:action")
        self.assertEqual(clicked["payload"]["id"], shown["id"])
        self.assertEqual(clicked["payload"]["action_id"], "confirm")
        self.assertEqual(clicked["payload"]["notification"]["title"], "Анна, 10:00")
        self.assertEqual(clicked["before"], [shown["id"]])
        self.assertEqual(clicked["after"], [])
        self.server.wait_for(lambda record: record["closed"] == [sent[0]["id"]])


class NotificationClickTest(ServerCase):
    def test_a_click_on_the_notification_brings_the_window_forward_and_fires_its_click_event(self):
        self.panel.page("/", reporting_page("""
            const clicks = [];
            const first = new Notification('Новая запись', {body: 'Анна, 10:00', data: {route: '/calendar/new'}});
            const second = new Notification('Оплата', {body: 'Касса'});
            for (const notification of [first, second]) {
              notification.onclick = event => {
                clicks.push(notification.title);
                report({clicked: clicks, data: notification.data, cancelable: event.cancelable});
              };
            }
            Promise.all([first, second].map(n => new Promise(resolve => n.onshow = resolve)))
              .then(() => report({shown: true}));"""))
        window_manager = WindowManager()
        self.addCleanup(window_manager.close)
        self.app.start()
        window = self.app.wait_ready()
        self.assertEqual(self.panel.next_report(), {"shown": True})
        sent = self.server.record()["notifications"]
        self.assertEqual([n["actions"] for n in sent], [["default", ""], ["default", ""]])

        other = OtherApplication()
        self.addCleanup(other.close)
        wait_until(lambda: window_manager.active_window() == other.window, what="the other application in front")
        self.server.control().Click(sent[0]["id"], "default")
        self.assertEqual(self.panel.next_report(),
                         {"clicked": ["Новая запись"], "data": {"route": "/calendar/new"}, "cancelable": True})
        wait_until(lambda: window_manager.active_window() == window == window_manager.topmost(),
                   what="the main window to be active and in front")
        # Each notification hears its own clicks only, and an action is not a click.
        self.server.control().Click(sent[1]["id"], "confirm")
        self.server.control().Click(sent[1]["id"], "default")
        self.assertEqual(self.panel.next_report()["clicked"], ["Новая запись", "Оплата"])


class HangingServerTest(ServerCase):
    server_kind = "hanging-notifications"

    def test_the_window_answers_while_the_server_does_not_and_the_page_hears_the_failure(self):
        # The window's own call is made after the notification's, and is answered first.
        self.panel.page("/", reporting_page("""
            (async () => {
              let outcome = null;
              const settled = new Promise(resolve => {
                const notification = new Notification('Сервер молчит');
                notification.onshow = () => resolve(outcome = 'show');
                notification.onerror = () => resolve(outcome = 'error');
              });
              const visible = await attempt('window.is_visible', {});
              report({step: 'window answered', visible, outcome});
              await settled;
              report({step: 'settled', outcome});
            })();"""))
        self.app.start()
        answered = self.panel.next_report()
        self.assertEqual(answered["step"], "window answered")
        self.assertTrue(answered["visible"]["ok"], answered)
        self.assertIsNone(answered["outcome"], "the window's call waited for the notification server")
        self.server.wait_for(lambda record: [n["summary"] for n in record["notifications"]] == ["Сервер молчит"])
        self.assertEqual(self.panel.next_report(), {"step": "settled", "outcome": "error"})


if __name__ == "__main__":
    unittest.main()
