"""The launch page in a real WebKitGTK view: probing, navigation and the offline view.

Run under tests/run-in-session (a display of its own and a private session bus).
"""

import html.parser
import json
import os
import pathlib
import re
import sys
import unittest
import urllib.parse

# Local times in the page are checked in a zone without daylight saving, five hours
# east of UTC; the web process inherits it when it starts.
os.environ["TZ"] = "Asia/Yekaterinburg"
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))

from page_harness import (  # noqa: E402
    PENDING, Candidate, Journal, LaunchPage, closed_url, configure_page, pump, reject, resolve)

EMPTY_NOTE = ("Интернета нет, а сохранённого расписания ещё нет: откройте календарь хотя бы раз "
              "при работающей сети — и он станет доступен офлайн.")
NOTE_SUFFIX = ". Изменения появятся, когда вернётся интернет."
NOTE_PREFIX = "Показано последнее сохранённое расписание от "

SNAPSHOT = {
    "savedAt": "2025-03-12T04:05:00Z",
    "day": "2025-03-12",
    "salon": "Salon",
    "items": [
        {"time": "09:00", "client": "Анна Смирнова", "service": "Стрижка", "master": "Ольга",
         "status": "Подтверждена", "phone": "+7 912 345-67-89"},
        {"time": "10:30", "client": "<b>Мария</b> & \"Co\" <script>x()</script>",
         "service": "Маникюр <i>гель</i>", "master": "Света & Co", "phone": "+7 \"900\" <1>"},
        {"time": "12:00", "client": "Ирина", "service": "Брови"},
        {"time": None, "client": None, "service": "Педикюр", "master": "", "status": None,
         "phone": ""},
        {"time": "18:00", "client": "Олег", "service": "Бритьё", "status": "Ожидает",
         "extra": "ignored"},
    ],
}

# time, client, second line, phone (None: the row has no link)
SNAPSHOT_ROWS = [
    ["09:00", "Анна Смирнова", "Стрижка · Ольга · Подтверждена", "+7 912 345-67-89"],
    ["10:30", "<b>Мария</b> & \"Co\" <script>x()</script>", "Маникюр <i>гель</i> · Света & Co",
     "+7 \"900\" <1>"],
    ["12:00", "Ирина", "Брови", None],
    ["", "", "Педикюр", None],
    ["18:00", "Олег", "Бритьё · Ожидает", None],
]

OFFLINE_STATE = """({
  note: document.getElementById('off-note').textContent,
  title: document.getElementById('off-title').textContent,
  rows: Array.from(document.querySelectorAll('#off-list .row'), (row) => {
    const who = row.querySelector('.who');
    const link = row.querySelector('a');
    return {
      cells: [row.firstElementChild.textContent, who.children[0].textContent,
              who.children[1].textContent, link && link.textContent],
      href: link && link.getAttribute('href'),
      elements: row.querySelectorAll('*').length,
    };
  }),
  list: Array.from(document.getElementById('off-list').children,
                   (child) => [child.className, child.textContent]),
  bodyOffline: document.body.classList.contains('offline'),
  splashDisplay: getComputedStyle(document.getElementById('splash')).display,
  offlineDisplay: getComputedStyle(document.getElementById('offline')).display,
  bridgeCalls: window.__bridgeCalls,
})"""

PROBING_STATE = """({
  status: document.getElementById('status').textContent,
  bodyOffline: document.body.classList.contains('offline'),
  splashDisplay: getComputedStyle(document.getElementById('splash')).display,
  offlineDisplay: getComputedStyle(document.getElementById('offline')).display,
  navigate: typeof window.velmoNavigate,
})"""


def snapshot_text(**changes):
    return json.dumps({**SNAPSHOT, **changes}, ensure_ascii=False)


class PageTest(unittest.TestCase):
    def setUp(self):
        self.journal = Journal()

    def candidate(self, name, behaviour):
        server = Candidate(name, behaviour, self.journal)
        self.addCleanup(server.close)
        return server

    def open_page(self, **options):
        page = LaunchPage(**options)
        self.addCleanup(page.close)
        return page

    def offline_page(self, bridge, **options):
        page = self.open_page(admin_url=closed_url(), bridge=bridge, **options)
        page.wait_for_offline()
        return page


class CandidateOrderTest(PageTest):
    def test_probes_follow_candidate_order_until_offline(self):
        # (development build, override: a server name, "" or None, probes in order)
        cases = [
            (False, None, ["prod"]),
            (False, "override", ["override", "prod"]),
            (True, None, ["dev", "prod"]),
            (True, "override", ["override", "dev", "prod"]),
            (True, "", ["dev", "prod"]),
            (False, "", ["prod"]),
            (False, "prod", ["prod", "prod"]),
        ]
        for dev_build, override, expected in cases:
            with self.subTest(dev_build=dev_build, override=override):
                self.journal = Journal()
                servers = {name: self.candidate(name, "hangup")
                           for name in ("override", "dev", "prod")}
                page = self.open_page(
                    admin_url=servers["prod"].url,
                    dev_url=servers["dev"].url if dev_build else "",
                    override=servers[override].url if override else override)
                page.wait_for_offline()
                self.assertEqual(self.journal.requests(), [(name, "GET /") for name in expected])
                self.assertEqual(page.eval("CANDIDATES"), [servers[name].url for name in expected])
                self.assertEqual(page.eval("ADMIN_URL"), servers["prod"].url)
                page.close()

    def test_navigates_to_first_candidate_that_answers(self):
        # (development build, {server: behaviour}, override server, destination, requests seen)
        cases = [
            ("dev down, production answers", True, {"prod": 200}, None, "prod",
             [("prod", "GET /"), ("prod", "GET /")]),
            ("override wins over production", False, {"override": 200, "prod": 200}, "override",
             "override", [("override", "GET /"), ("override", "GET /")]),
            ("error status counts as reachable", False, {"prod": 500}, None, "prod",
             [("prod", "GET /"), ("prod", "GET /")]),
            ("release never probes dev", False, {"dev": 200, "prod": 200}, None, "prod",
             [("prod", "GET /"), ("prod", "GET /")]),
        ]
        for name, dev_build, behaviours, override, destination, requests in cases:
            with self.subTest(name):
                self.journal = Journal()
                servers = {key: self.candidate(key, value) for key, value in behaviours.items()}
                dev_url = closed_url()
                if "dev" in servers:
                    dev_url = servers["dev"].url
                page = self.open_page(admin_url=servers["prod"].url,
                                      dev_url=dev_url if dev_build else "",
                                      override=servers[override].url if override else None)
                page.wait_for_navigation(servers[destination].url + "/")
                self.assertEqual(self.journal.requests(), requests)
                page.close()

    def test_silent_candidate_is_given_up_before_the_next_is_probed(self):
        hanging = self.candidate("override", "hang")
        dev = self.candidate("dev", "hangup")
        prod = self.candidate("prod", 200)
        page = self.open_page(admin_url=prod.url, dev_url=dev.url, override=hanging.url)
        page.wait_for_script()
        self.assertEqual(page.eval(PROBING_STATE), {
            "status": "Подключение…", "bodyOffline": False, "splashDisplay": "flex",
            "offlineDisplay": "none", "navigate": "function"})
        page.wait_for_navigation(prod.url + "/")
        events = self.journal.events()
        # The page drops the silent connection as it moves on; which of the two servers'
        # threads notes its part first is up to the scheduler.
        self.assertIn(("override", "closed"), events)
        self.assertEqual([event for event in events if event[1] != "closed"], [
            ("override", "GET /"), ("dev", "GET /"), ("prod", "GET /"), ("prod", "GET /")])


class OfflineViewTest(PageTest):
    def test_snapshot_is_rendered_in_order_and_literally(self):
        page = self.offline_page([resolve(snapshot_text())])
        state = page.eval(OFFLINE_STATE)
        self.assertRegex(state["note"], "^" + re.escape(NOTE_PREFIX) + r"12 марта\D+09:05"
                         + re.escape(NOTE_SUFFIX) + "$")
        self.assertEqual(state["title"], "Salon · 12 марта 2025 г.")
        self.assertEqual([row["cells"] for row in state["rows"]], SNAPSHOT_ROWS)
        self.assertEqual([row["href"] for row in state["rows"]],
                         [None if cells[3] is None else "tel:" + cells[3]
                          for cells in SNAPSHOT_ROWS])
        # Markup in values must not become elements: time, who, two lines, optional link.
        self.assertEqual([row["elements"] for row in state["rows"]], [5, 5, 4, 4, 4])
        self.assertEqual((state["bodyOffline"], state["splashDisplay"], state["offlineDisplay"]),
                         (True, "none", "flex"))
        self.assertEqual(state["bridgeCalls"], [{"command": "load_snapshot", "args": None}])
        self.assertEqual(sorted(set(page.requested)), ["/index.html", "/logo.svg"])

    def test_heading_names_salon_only_when_given(self):
        cases = [("Салон «Ла»", "Салон «Ла» · 12 марта 2025 г."),
                 ("", "12 марта 2025 г."),
                 (None, "12 марта 2025 г.")]
        for salon, title in cases:
            with self.subTest(salon=salon):
                page = self.offline_page([resolve(snapshot_text(salon=salon))])
                self.assertEqual(page.eval(OFFLINE_STATE)["title"], title)
                page.close()

    def test_unreadable_saved_at_shows_the_engine_text(self):
        page = self.offline_page([resolve(snapshot_text(savedAt="вчера"))])
        self.assertEqual(page.eval(OFFLINE_STATE)["note"],
                         NOTE_PREFIX + "Invalid Date" + NOTE_SUFFIX)

    def test_empty_state_when_no_snapshot_can_be_had(self):
        cases = [
            ("no snapshot", [resolve(None)]),
            ("empty text", [resolve("")]),
            ("not json", [resolve('{"items": [')]),
            ("not an object", [resolve("5")]),
            ("empty items", [resolve(snapshot_text(items=[]))]),
            ("no items", [resolve(json.dumps({"savedAt": "2025-03-12", "salon": "S"}))]),
            ("items not a list", [resolve(snapshot_text(items="09:00"))]),
            ("call rejected", [reject("нет доступа")]),
            ("bridge missing", None),
        ]
        for name, bridge in cases:
            with self.subTest(name):
                page = self.offline_page(bridge)
                state = page.eval(OFFLINE_STATE)
                self.assertEqual(state["note"], EMPTY_NOTE)
                self.assertEqual(state["title"], "Расписание")
                self.assertEqual(state["list"], [["empty", "Нет сохранённых записей"]])
                self.assertEqual((state["bodyOffline"], state["splashDisplay"],
                                  state["offlineDisplay"]), (True, "none", "flex"))
                page.close()

    def test_retry_and_online_event_probe_again(self):
        triggers = {
            "retry button": "document.querySelector('.actions .btn:not(.sec)').click()",
            "online event": "window.dispatchEvent(new Event('online'))",
        }
        for name, trigger in triggers.items():
            with self.subTest(name):
                self.journal = Journal()
                prod = self.candidate("prod", "hangup")
                # The second snapshot read never answers, so the page stays in Probing.
                page = self.open_page(admin_url=prod.url,
                                      bridge=[resolve(snapshot_text()), PENDING])
                page.wait_for_offline()
                page.eval(trigger)
                page.wait_for("window.__bridgeCalls.length === 2")
                self.assertEqual(page.eval(PROBING_STATE), {
                    "status": "Подключение…", "bodyOffline": False, "splashDisplay": "flex",
                    "offlineDisplay": "none", "navigate": "function"})
                self.assertEqual(self.journal.requests(), [("prod", "GET /")] * 2)
                page.close()

    def test_print_button_opens_print_dialog(self):
        page = self.offline_page([resolve(None)])
        page.eval("window.print = () => { window.__printed = true; }; "
                  "document.querySelector('.actions .btn.sec').click()")
        self.assertTrue(page.eval("window.__printed === true"))


# From here on, every change to the page's body is noted in window.__changes.
WATCH_CHANGES = """
window.__changes = [];
new MutationObserver((records) => {
  for (const record of records)
    window.__changes.push([record.type, record.target.id || record.target.nodeName, record.attributeName]);
}).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
"""


class LookingAgainTest(PageTest):
    def test_offline_view_opens_the_panel_once_it_answers_without_a_splash_in_between(self):
        # The page's own schedule: 30 s, then longer, at most 5 min.
        with self.open_page(admin_url=closed_url()) as page:
            page.wait_for_script()
            self.assertEqual(page.eval("LOOK_AGAIN"), {"firstMs": 30000, "maxMs": 300000})

        # The same schedule, shortened for the test: 250 ms, then twice that, at most 500 ms.
        prod = self.candidate("prod", "hangup")
        page = self.open_page(admin_url=prod.url, bridge=[resolve(snapshot_text())],
                              look_again={"firstMs": 250, "maxMs": 500})
        page.wait_for_offline()
        shown = page.eval(OFFLINE_STATE)
        page.eval(WATCH_CHANGES)
        probes = 6
        pump(lambda: len(self.journal.requests()) >= probes, 15,
             lambda: f"the page looked {len(self.journal.requests()) - 1} times, not {probes - 1}")
        # Nothing on screen changed, and the day was not read again.
        self.assertEqual(page.eval(OFFLINE_STATE), shown)
        self.assertEqual(page.eval("window.__changes"), [])
        times = self.journal.times()
        gaps = [later - earlier for earlier, later in zip(times, times[1:probes])]
        self.assertGreater(gaps[0], 0.2, gaps)
        self.assertTrue(all(0.45 < gap < 1.8 for gap in gaps[1:]), f"not 250, 500, 500... ms apart: {gaps}")

        prod.behaviour = 200
        page.wait_for_navigation(prod.url + "/", timeout=5)
        # The probe that found it, then the window's own request.
        self.assertEqual(self.journal.requests()[-2:], [("prod", "GET /")] * 2)


class NavigationFunctionTest(PageTest):
    def test_shortcut_route_goes_to_production_after_offline(self):
        override = self.candidate("override", "hangup")
        prod = self.candidate("prod", "hangup")
        page = self.open_page(admin_url=prod.url, override=override.url)
        page.wait_for_offline()
        page.eval("window.velmoNavigate('/cash')")
        page.wait_for_navigation(prod.url + "/cash")
        self.assertEqual(self.journal.requests()[-1], ("prod", "GET /cash"))


class StatusTextParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.inside = False
        self.text = ""

    def handle_starttag(self, tag, attrs):
        self.inside = ("id", "status") in attrs

    def handle_endtag(self, tag):
        self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.text += data


class ConfiguredPageTest(unittest.TestCase):
    """The page that the build embeds, not the one the harness configures."""

    def test_build_fills_in_the_panel_address(self):
        build_dir = os.environ.get("TRESSIO_BUILD_DIR")
        admin_url = os.environ.get("TRESSIO_ADMIN_URL")
        if not build_dir or not admin_url:
            self.skipTest("needs the build (run through ctest)")
        built = (pathlib.Path(build_dir) / "ui" / "index.html").read_text(encoding="utf-8")
        parser = StatusTextParser()
        parser.feed(built)
        host = urllib.parse.urlsplit(admin_url).hostname
        self.assertEqual(parser.text, f"Подключение к {host}…")
        self.assertNotIn("@TRESSIO_", built)
        # The harness's pages above are this page with other addresses.
        self.assertEqual(configure_page(admin_url, ""), built)


if __name__ == "__main__":
    unittest.main()
