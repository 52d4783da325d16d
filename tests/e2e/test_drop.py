"""Things dropped on the window, in the real program: a local file never replaces the panel."""

import os
import pathlib
import unittest

from tressio_e2e import ADMIN_PORT, App, PanelServer, drop_uris, reporting_page


class DropTest(unittest.TestCase):
    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.app = App()
        self.addCleanup(self.app.close)

    def test_a_dropped_file_is_not_opened_in_the_window(self):
        # Shown, the file would fetch an image from the panel's server.
        dropped = os.path.join(self.app.root, "day.html")
        with open(dropped, "w", encoding="utf-8") as page:
            page.write(f'<!doctype html><img src="{self.panel.url}/file-was-shown.png">')
        self.panel.page("/", reporting_page("report({page: location.pathname});"))
        self.panel.page("/dropped", reporting_page("report({page: location.pathname});"))
        self.app.start()
        window = self.app.wait_ready()
        self.assertEqual(self.panel.next_report(), {"page": "/"})

        self.assertTrue(drop_uris(window, [pathlib.Path(dropped).as_uri()]), "the window refused the drop")
        # A dropped address of the panel is opened: drops do reach the page, and this one
        # is handled after the file's.
        self.assertTrue(drop_uris(window, [self.panel.url + "/dropped"]))
        self.assertEqual(self.panel.next_report(), {"page": "/dropped"})
        self.assertNotIn("/file-was-shown.png", self.panel.requests)


if __name__ == "__main__":
    unittest.main()
