"""Other sites than the panel, in the real program: what the panel opens in a new window goes
to the user's browser, and a shortcut brings the window back to the panel from any page."""

import subprocess
import unittest

from tressio_e2e import (ADMIN_PORT, ADMIN_URL, App, PanelServer, closed_port, install_scheme_handler,
                         page_text, reporting_page, wait_until)

# The panel's page reports, every 200 ms, which document it is and where.
STILL_HERE = """
const born = performance.timeOrigin;
setInterval(() => report({born, href: location.href}), 200);
"""


def received(path):
    try:
        with open(path) as lines:
            return lines.read().split()
    except FileNotFoundError:
        return []


def click(window, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"], check=True)


class NewWindowTest(unittest.TestCase):
    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.app = App()
        self.addCleanup(self.app.close)
        self.browser = install_scheme_handler(self.app.home, "http")
        self.texter = install_scheme_handler(self.app.home, "sms")

    def test_what_the_user_opens_in_a_new_window_goes_to_the_browser_and_the_panel_stays(self):
        help_page = "http://help.example.org/start"
        chat = "http://wa.example.org/79000000001"
        # Three stripes, top to bottom: a link to a new window, a button that calls
        # window.open, a link to a new window at an address that is neither web, phone nor mail.
        # Without a click the page opens nothing.
        self.panel.page("/", reporting_page(STILL_HERE + f"""
            window.open('http://popup.example.org/');
            setTimeout(() => window.open('http://popup.example.org/later'), 300);
            """) + f"""
            <style>body {{ margin: 0 }} .stripe {{ display: block; height: 33vh; width: 100vw }}</style>
            <a class="stripe" target="_blank" href="{help_page}">справка</a>
            <button class="stripe" onclick="window.open('{chat}')">написать</button>
            <a class="stripe" target="_blank" href="sms:+79000000001">смс</a>""")
        self.app.start()
        window = self.app.wait_ready()
        first = self.panel.next_report()
        self.assertEqual(first["href"], ADMIN_URL + "/")
        width, height = self.app.geometry(window)

        click(window, width // 2, height * 5 // 6)
        click(window, width // 2, height // 2)
        wait_until(lambda: received(self.browser) == [chat], 10, what="the chat in the browser")
        click(window, width // 2, height // 6)
        wait_until(lambda: len(received(self.browser)) >= 2, 10, what="the help page in the browser")

        self.assertEqual(received(self.browser), [chat, help_page])
        self.assertEqual(received(self.texter), [])
        # The same document still runs in the same window, at the same address.
        while not self.panel.reports.empty():
            self.panel.reports.get_nowait()
        self.assertEqual(self.panel.next_report(), first)
        self.assertEqual(self.app.window(), window)
        self.assertEqual(self.app.geometry(window), (width, height))


class ShortcutFromAnotherSiteTest(unittest.TestCase):
    """A link in the panel leads the window to another site; Ctrl+1 brings the panel's
    calendar back, whatever that site holds under the panel's function name."""

    def test_ctrl_1_on_another_sites_page_loads_the_panels_calendar(self):
        foreign = PanelServer(host="127.0.0.1")
        self.addCleanup(foreign.close)
        pages = {
            "a plain site": "",
            "a site with a value by that name": "window.velmoNavigate = 'calendar';",
            "a site whose name throws": "Object.defineProperty(window, 'velmoNavigate', {get() { throw 1; }});",
        }
        cases = []
        for index, (name, script) in enumerate(pages.items()):
            foreign.page(f"/{index}", f"<!doctype html><title>site</title><script>{script}</script><p>сайт</p>")
            cases.append((name, f"{foreign.url}/{index}"))
        # The engine's own error page, for a site that cannot be reached.
        cases.append(("an error page", f"http://127.0.0.1:{closed_port()}/"))

        for name, address in cases:
            with self.subTest(name), PanelServer(port=ADMIN_PORT) as panel, App() as app:
                panel.page("/", reporting_page("report({panel: true});") +
                           f'<a href="{address}" style="position:fixed;inset:0;display:block">панель</a>')
                panel.page("/calendar", reporting_page("report({calendar: location.href});"))
                app.start()
                window = app.wait_ready()
                self.assertEqual(panel.next_report(), {"panel": True})
                click(window, 400, 400)
                wait_until(lambda: page_text(window).strip() not in ("", "панель"), 20, what="the other site")

                subprocess.run(["xdotool", "key", "ctrl+1"], check=True)
                self.assertEqual(panel.next_report(), {"calendar": ADMIN_URL + "/calendar"})


if __name__ == "__main__":
    unittest.main()
