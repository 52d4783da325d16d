"""Downloads in the real program: each goes to the Downloads folder under a free name, a file
already there is never touched, and the user hears of it in a desktop notification."""

import os
import unittest

from dbus_standins import StandIn
from test_browser_tab import PanelCase, next_report_with, press
from tressio_e2e import reporting_page, wait_until

DOWNLOAD_PAGE = reporting_page("""
function save(href, name) {
  const link = document.createElement('a');
  link.href = href;
  if (name) link.download = name;
  link.click();
}
window.exportServer = () => save('/report.csv');
window.exportScript = () => save(URL.createObjectURL(new Blob(['made by the page'], {type: 'text/csv'})), 'report.csv');
report({loaded: location.pathname});
""")


class DownloadTest(PanelCase):
    def setUp(self):
        super().setUp()
        self.panel.page("/", DOWNLOAD_PAGE)
        self.panel.page("/report.csv", "today", content_type="text/csv",
                        headers={"Content-Disposition": 'attachment; filename="report.csv"'})
        self.notices = StandIn("notifications")
        self.notices.start()
        self.addCleanup(self.notices.stop)

    def export(self, app, window, how):
        # As the panel's export button would: the page's script starts it, here as it loads.
        self.panel.page("/", DOWNLOAD_PAGE.replace("report({loaded: location.pathname});",
                                                   f"report({{loaded: location.pathname}}); addEventListener('load', {how});"))
        press(window, "F5")

    def saved_notices(self, count):
        return self.notices.wait_for(
            lambda record: [n for n in record["notifications"] if n["summary"] == "Файл загружен"][count - 1:]
            and [n for n in record["notifications"] if n["summary"] == "Файл загружен"], timeout=30)

    def test_yesterdays_export_stays_and_todays_gets_a_free_name(self):
        app, window = self.start()
        next_report_with(self.panel, "loaded")
        downloads = os.path.join(self.home, "Downloads")
        self.assertFalse(os.path.exists(downloads))  # made for the first download

        self.export(app, window, "exportServer")
        first = self.saved_notices(1)
        self.assertEqual(first[0]["body"], "report.csv")
        self.assertIn("Открыть", first[0]["actions"])
        self.assertIn("Показать в папке", first[0]["actions"])
        with open(os.path.join(downloads, "report.csv")) as saved:
            self.assertEqual(saved.read(), "today")

        # Yesterday's file, byte for byte, stays as it is.
        with open(os.path.join(downloads, "report.csv"), "wb") as yesterday:
            yesterday.write(b"yesterday\r\n\x00bytes")
        self.export(app, window, "exportServer")
        second = self.saved_notices(2)
        self.assertEqual(second[1]["body"], "report (1).csv")
        self.export(app, window, "exportScript")
        third = self.saved_notices(3)
        self.assertEqual(third[2]["body"], "report (2).csv")

        with open(os.path.join(downloads, "report.csv"), "rb") as kept:
            self.assertEqual(kept.read(), b"yesterday\r\n\x00bytes")
        with open(os.path.join(downloads, "report (1).csv")) as saved:
            self.assertEqual(saved.read(), "today")
        with open(os.path.join(downloads, "report (2).csv")) as saved:
            self.assertEqual(saved.read(), "made by the page")
        self.assertIn("файл загружен: " + os.path.join(downloads, "report (2).csv"), app.log_lines())

    def test_a_folder_that_cannot_be_written_is_told(self):
        app, window = self.start()
        next_report_with(self.panel, "loaded")
        # Where the Downloads folder should be, a file that is not one.
        with open(os.path.join(self.home, "Downloads"), "w") as blocker:
            blocker.write("not a folder")
        self.export(app, window, "exportServer")
        failed = self.notices.wait_for(lambda record: [
            n for n in record["notifications"] if n["summary"] == "Не удалось загрузить файл"], timeout=30)
        self.assertIn("Downloads", failed[0]["body"])
        wait_until(lambda: any(line.startswith("не удалось загрузить файл: ") for line in app.log_lines()),
                   what="the log line")
        with open(os.path.join(self.home, "Downloads")) as blocker:
            self.assertEqual(blocker.read(), "not a folder")



if __name__ == "__main__":
    unittest.main()
