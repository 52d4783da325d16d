"""Links that try to start other programs of the desktop: only phone and mail addresses the
user follows in the panel reach the desktop. Another program's scheme clicked in the panel,
any link clicked in a foreign frame inside it (phone and mail too, however the frame stops the
user's input), and a server's redirect to anything never do; the panel stays, the window's main
loop keeps answering, and SIGTERM still ends the program."""

import signal
import subprocess
import time
import unittest

from test_other_sites import STILL_HERE, received
from tressio_e2e import (ADMIN_URL, PanelBesideForeignCase, install_scheme_handler, loop_watch, reporting_page,
                         wait_until)

# The window's main loop answers a call within this many seconds whatever is clicked.
LOOP_SECONDS = 2
# Handlers installed for these schemes record every address the desktop hands them.
SCHEMES = ("x-foo", "smb", "tel", "mailto")

# One table per family: (what, address). Each address is a link the user clicks.
PANEL_LINKS = [
    ("another program's scheme", "x-foo:panel"),
    ("a network share", "smb://host/share"),
]
# Links in a frame of another origin inside the panel, which stops every input event on its way.
FOREIGN_FRAME_LINKS = [
    ("another program's scheme", "x-foo:frame"),
    ("a network share", "smb://host/frame-share"),
    ("a phone number", "tel:+79000000002"),
    ("a mail address", "mailto:frame@example.org"),
]
# Links in a frame without scripts that the foreign frame holds: no script of the program runs there.
SCRIPTLESS_FRAME_LINKS = [
    ("a phone number", "tel:+79000000003"),
]
# The foreign frame's own script: the user's input goes no further than its window.
STOP_INPUT = ("<script>for (const type of ['pointerdown', 'mousedown', 'mouseup', 'click', 'keydown', 'keyup'])"
              " addEventListener(type, event => event.stopImmediatePropagation(), true);</script>")
# The panel's own http links whose server answers with a redirect to (path, Location).
REDIRECTS = [
    ("to another program's scheme", "/to-x-foo", "x-foo:redirected"),
    ("to a network share", "/to-smb", "smb://host/redirected"),
    ("to the phone", "/to-tel", "tel:+79000000009"),
]
# Clicked last: a phone link of the panel still reaches the dialer.
PHONE = "tel:+79000000001"


def stripe(href):
    return f'<a class="stripe" href="{href}">{href}</a>'


def scriptless_stripe(href):
    link = f'<a style="display: block; height: 100vh" href="{href}">{href}</a>'
    return f'<iframe class="stripe" sandbox srcdoc=\'{link}\'></iframe>'


class HostileLinksTest(PanelBesideForeignCase):
    def setUp(self):
        super().setUp()
        self.handlers = {scheme: install_scheme_handler(self.app.home, scheme) for scheme in SCHEMES}

    def click_row(self, window, row, rows):
        width, height = self.app.geometry(window)
        y = height * (2 * row + 1) // (2 * rows)
        subprocess.run(["xdotool", "mousemove", "--window", window, str(width // 2), str(y), "click", "1"],
                       check=True)
        time.sleep(0.5)

    def test_only_phone_and_mail_from_the_panel_reach_the_desktop(self):
        for _, path, location in REDIRECTS:
            self.panel.page(path, "", status=302, headers={"Location": location})
        style = ("<style>body { margin: 0 } .stripe { display: block; height: %.3fvh; width: 100vw }"
                 " iframe { display: block; border: 0; width: 100vw; height: %.3fvh }</style>")
        frame_rows = len(FOREIGN_FRAME_LINKS) + len(SCRIPTLESS_FRAME_LINKS)
        self.foreign.page("/frame", STOP_INPUT + (style % (100 / frame_rows, 0)) +
                          "".join(stripe(href) for _, href in FOREIGN_FRAME_LINKS) +
                          "".join(scriptless_stripe(href) for _, href in SCRIPTLESS_FRAME_LINKS))
        # One stripe per link, top to bottom; the foreign frame holds its own links, one per stripe.
        rows = len(PANEL_LINKS) + len(REDIRECTS) + frame_rows + 1
        frame_height = 100 * frame_rows / rows
        self.panel.page("/", reporting_page(STILL_HERE) + (style % (100 / rows, frame_height)) +
                        "".join(stripe(href) for _, href in PANEL_LINKS) +
                        "".join(stripe(ADMIN_URL + path) for _, path, _ in REDIRECTS) +
                        f'<iframe src="{self.foreign.url}/frame"></iframe>' + stripe(PHONE))
        self.app.start()
        window = self.app.wait_ready()
        first = self.panel.next_report()
        self.assertEqual(first["href"], ADMIN_URL + "/")
        wait_until(lambda: "/frame" in self.foreign.requests, 20, what="the foreign frame")
        time.sleep(1)

        loop = loop_watch(self.app)
        try:
            for row in range(rows):
                self.click_row(window, row, rows)
            wait_until(lambda: received(self.handlers["tel"]), 10, what="the dialer")
            time.sleep(2)  # anything handed on before the phone has arrived by now
        finally:
            slowest_loop = loop.stop()
        reached = {scheme: received(path) for scheme, path in self.handlers.items()}
        print("\nhanded to the desktop:", reached, "slowest main loop s:", round(slowest_loop, 2))

        every = [address for addresses in reached.values() for address in addresses]
        families = {"panel links": PANEL_LINKS, "foreign frame links": FOREIGN_FRAME_LINKS,
                    "links in a frame without scripts": SCRIPTLESS_FRAME_LINKS,
                    "redirects": [(what, location) for what, _, location in REDIRECTS]}
        for family, cases in families.items():
            for what, address in cases:
                with self.subTest(family=family, what=what):
                    self.assertNotIn(address, every, "handed to the desktop")
        self.assertEqual(reached["tel"], [PHONE], "the panel's phone link reaches the dialer")
        self.assertLess(slowest_loop, LOOP_SECONDS, "the main loop did not answer in time")
        # The same document still runs, at the same address.
        while not self.panel.reports.empty():
            self.panel.reports.get_nowait()
        self.assertEqual(self.panel.next_report(), first)

        self.app.process.send_signal(signal.SIGTERM)
        try:
            self.app.process.wait(10)
        except subprocess.TimeoutExpired:
            self.fail("SIGTERM did not end the program")


if __name__ == "__main__":
    unittest.main()
