"""The panel's standard web notifications become system notifications."""

import unittest

from dbus_standins import StandIn
from tressio_e2e import ADMIN_PORT, App, PanelServer, reporting_page


class NotificationsTest(unittest.TestCase):
    def setUp(self):
        self.server = StandIn(["notifications"])
        self.server.start()
        self.addCleanup(self.server.stop)
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.app = App()
        self.addCleanup(self.app.close)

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


if __name__ == "__main__":
    unittest.main()
