"""A panel page whose navigation function reports every route asked for so far, in order,
and a test case that serves it on the panel's port beside one run of the program."""

import unittest

from tressio_e2e import ADMIN_PORT, App, PanelServer, reporting_page

ROUTES_SCRIPT = """
const routes = [];
window.velmoNavigate = route => { routes.push(route); report({routes}); };
report({loaded: true});
"""


class RoutesPanelCase(unittest.TestCase):
    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.panel.page("/", reporting_page(ROUTES_SCRIPT))
        self.app = App()
        self.addCleanup(self.app.close)

    def start_program(self):
        """Starts the program; returns its main window once the panel has loaded."""
        self.app.start()
        window = self.app.wait_ready()
        self.assertEqual(self.panel.next_report(), {"loaded": True})
        return window

    def routes_until(self, last):
        """The routes of the first report whose latest route is `last`. Reports may arrive
        out of order, but each carries the whole history."""
        while True:
            report = self.panel.next_report()
            if report.get("routes", [None])[-1] == last:
                return report["routes"]
