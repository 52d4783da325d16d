"""The launch page's local storage survives restarts: the address override is kept."""

import os
import subprocess
import sys
import unittest

from tressio_e2e import App, PanelServer, reporting_page

SEED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "seed_storage.py")


class StorageTest(unittest.TestCase):
    def test_stored_address_override_is_probed_first(self):
        override = PanelServer()
        self.addCleanup(override.close)
        override.page("/", reporting_page("report({origin: location.origin, bridge: typeof window.tressio});"))
        app = App()
        self.addCleanup(app.close)

        subprocess.run([sys.executable, SEED, "velmo-admin-url", override.url], env=app.env, check=True,
                       capture_output=True, timeout=60)
        app.start()
        # The override answers, so the window goes there; the panel's own address is
        # never needed (nothing listens on it in this test).
        self.assertEqual(override.next_report(), {"origin": override.url, "bridge": "object"})


if __name__ == "__main__":
    unittest.main()
