"""Real desktop shells on the test's display and session bus, started from Debian's packages:
GNOME Shell 43 (with the AppIndicator extension for the tray) and Xfce 4.18 (xfwm4,
xfce4-panel with its status tray, xfce4-notifyd).

Each shell runs in a private home of its own, with a second D-Bus daemon standing in for the
system bus (`DBUS_SYSTEM_BUS_ADDRESS`), so nothing of the machine's is touched. A shell that
cannot start here raises `ShellUnavailable`, which tests turn into a skip.

The checks read the shell's own state: the window manager's `_NET_ACTIVE_WINDOW`, the bus
names the shell owns (the StatusNotifierWatcher, the notification server), GNOME's
org.gnome.Shell.Introspect, and the screen itself (`Screen`).
"""

import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import dbus

from tressio_e2e import (ADMIN_PORT, BINARY, App, OtherApplication, PanelServer, end_process, reporting_page,
                         request_close, wait_until)

APP_ID = "ru.tressio.desktop"
SOURCE_DIR = os.environ.get("TRESSIO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("TRESSIO_BUILD_DIR", tempfile.gettempdir())
WATCHER_NAME = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS_NAME = "org.freedesktop.Notifications"
# The colour of the icon's rounded square (icons/32x32.png), as a panel shows it.
ICON_PURPLE = (123, 65, 231)


class ShellUnavailable(Exception):
    """The shell cannot run here (not installed, or it did not come up in time)."""


def bus_owner_pid(name, bus=None):
    bus = bus or dbus.SessionBus()
    daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"), "org.freedesktop.DBus")
    try:
        return int(daemon.GetConnectionUnixProcessID(name))
    except dbus.exceptions.DBusException:
        return None


def process_command(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().replace(b"\0", b" ").decode().strip()
    except OSError:
        return ""


def descends_from(pid, ancestor):
    """Whether process `pid` is `ancestor` or one of its descendants."""
    while pid and pid > 1:
        if pid == ancestor:
            return True
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
                pid = int(stat.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            return False
    return False


class Screen:
    """The whole screen, read once: pixels by position."""

    def __init__(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True,
                              check=True).stdout
        # P6 <width> <height> <max> then RGB bytes.
        fields = data.split(maxsplit=4)
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = fields[4]

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])

    def find_colour(self, colour, region, tolerance=40):
        """The positions in `region` (x, y, width, height) whose colour is within `tolerance`
        of `colour` in every channel."""
        x0, y0, width, height = region
        found = []
        for y in range(y0, min(y0 + height, self.height)):
            for x in range(x0, min(x0 + width, self.width)):
                pixel = self.pixel(x, y)
                if all(abs(a - b) <= tolerance for a, b in zip(pixel, colour)):
                    found.append((x, y))
        return found

    def differs(self, other, region):
        """How many pixels of `region` differ from those of the other screen."""
        x0, y0, width, height = region
        return sum(1 for y in range(y0, y0 + height) for x in range(x0, x0 + width)
                   if self.pixel(x, y) != other.pixel(x, y))


def wait_still(region, shown, what):
    """Waits until `shown(screen)` holds and `region` has stopped moving (a banner slides in,
    and grows when it shows its buttons): a click lands where it is then."""
    shots = [Screen()]

    def still():
        shots.append(Screen())
        return shown(shots[-1]) and shots[-1].differs(shots[-2], region) == 0
    wait_until(still, interval=0.2, what=what + ", still")


def save_screenshot(name):
    """The screen as a PNG under the build directory, for a failure's report."""
    path = os.path.join(BUILD_DIR, "test-screenshots", name + ".png")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["import", "-window", "root", path], capture_output=True)
    return path


def root_window_property(name):
    result = subprocess.run(["xprop", "-root", name], capture_output=True, text=True)
    value = result.stdout.split("#")[-1].strip() if "#" in result.stdout else ""
    return str(int(value.split(",")[0], 16)) if value.startswith("0x") else None


def active_window():
    """The window the window manager has made active (decimal id, as xdotool prints it)."""
    active = root_window_property("_NET_ACTIVE_WINDOW")
    return active if active != "0" else None


def stir_pointer():
    """The user's activity, away from where banners and menus appear: a banner shown while the
    user is idle stays up until they are back."""
    subprocess.run(["xdotool", "mousemove", "100", "1000", "sleep", "0.1", "mousemove", "102", "1000"],
                   capture_output=True)


class DesktopShell:
    """What every shell here has: a private home and settings, the system bus stand-in, the
    processes it started; `start` brings it up or raises ShellUnavailable."""

    name = "shell"
    packages_binaries = ()

    def __init__(self):
        missing = [binary for binary in self.packages_binaries if not shutil.which(binary) and
                   not os.path.exists(binary)]
        if missing:
            raise ShellUnavailable(f"{self.name}: not installed ({', '.join(missing)})")
        self.root = tempfile.mkdtemp(prefix=f"tressio-{self.name}-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        for directory in (self.home, self.runtime):
            os.makedirs(directory, mode=0o700)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        self.env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"), XDG_SESSION_TYPE="x11")
        self.processes = []
        self.system_bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                           stdout=subprocess.PIPE, text=True, env=self.env)
        self.processes.append(self.system_bus)
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus.stdout.readline().strip()
        self.install_desktop_file()

    def install_desktop_file(self):
        """The program's desktop file and icon where the shell looks for them, and the program on
        the shell's PATH (a desktop file whose program is not there counts as not installed), as
        the package installs them."""
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.abspath(BINARY), os.path.join(bin_dir, "tressio-desktop"))
        self.env["PATH"] = bin_dir + os.pathsep + self.env.get("PATH", "")
        data = self.env["XDG_DATA_HOME"]
        os.makedirs(os.path.join(data, "applications"))
        shutil.copy(os.path.join(SOURCE_DIR, "packaging", APP_ID + ".desktop"), os.path.join(data, "applications"))
        for size, name in (("32x32", "32x32.png"), ("128x128", "128x128.png"), ("256x256", "128x128@2x.png")):
            directory = os.path.join(data, "icons/hicolor", size, "apps")
            os.makedirs(directory)
            shutil.copy(os.path.join(SOURCE_DIR, "icons", name), os.path.join(directory, APP_ID + ".png"))

    # How the program and the other program run there, and how the test finds their windows.

    def session_env(self, env):
        """A program's environment `env` as the session gives it: the test's display as it is."""
        return env

    def x_env(self):
        """The environment of X clients there: the test's own."""
        return None

    def program_window(self, app):
        """The program's main window once it is up (its X window id)."""
        return app.wait_ready()

    def other_has_focus(self, other):
        return active_window() == other.window

    def spawn(self, command, **kwargs):
        log = open(os.path.join(self.root, os.path.basename(command[0]) + ".log"), "w")
        process = subprocess.Popen(command, env=self.env, stdout=log, stderr=subprocess.STDOUT, **kwargs)
        log.close()
        self.processes.append(process)
        return process

    def wait_for_names(self, names, timeout):
        bus = dbus.SessionBus()
        try:
            wait_until(lambda: all(bus.name_has_owner(name) for name in names), timeout,
                       what=f"{self.name} to own {', '.join(names)}")
        except AssertionError as error:
            raise ShellUnavailable(f"{self.name} did not come up: {error}") from None

    def watcher_is_the_shells(self):
        return self.owns(WATCHER_NAME, self.process.pid)

    def owns(self, name, pid):
        """Whether the bus name's owner is process `pid` or one the shell started for it."""
        owner = bus_owner_pid(name)
        return owner is not None and descends_from(owner, pid)

    def close(self):
        for process in reversed(self.processes):
            end_process(process)
        shutil.rmtree(self.root, ignore_errors=True)


class GnomeShell(DesktopShell):
    """GNOME Shell 43 as an X11 window manager and compositor, with the AppIndicator extension
    enabled in its settings (a key file, not the user's dconf)."""

    name = "gnome"
    packages_binaries = ("gnome-shell", "gjs", "/usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com")
    # The top bar, across the screen's top edge.
    panel_height = 32
    # The background of a banner (63 grey, 71 under the pointer).
    BANNER_GREY = (67, 67, 67)
    command = ["gnome-shell", "--x11", "--replace"]

    def start(self, timeout=120.0):
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "glib-2.0/settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w", encoding="utf-8") as keyfile:
            keyfile.write("[org/gnome/shell]\nenabled-extensions=['ubuntu-appindicators@ubuntu.com']\n"
                          "welcome-dialog-last-shown-version='999'\n")
        self.env.update(GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME")
        self.process = self.spawn(self.command)
        self.wait_for_names(["org.gnome.Shell", "org.gnome.Shell.Introspect", WATCHER_NAME], timeout)
        # It starts in the overview, as after a log-in: the desktop is what the tests need.
        bus = dbus.SessionBus()
        shell = bus.get_object("org.gnome.Shell", "/org/gnome/Shell")
        properties = dbus.Interface(shell, "org.freedesktop.DBus.Properties")

        def overview_active():
            try:
                return bool(properties.Get("org.gnome.Shell", "OverviewActive"))
            except dbus.exceptions.DBusException:
                return False  # the name is owned before the object is there
        try:
            wait_until(overview_active, timeout, interval=0.2, what="the shell to show its start-up overview")
        except AssertionError as error:
            raise ShellUnavailable(f"{self.name} did not finish starting: {error}") from None

        def desktop_shown():
            if overview_active():
                try:
                    properties.Set("org.gnome.Shell", "OverviewActive", False)
                except dbus.exceptions.DBusException:
                    # Some starts never offer the property for writing: the key closes it too.
                    subprocess.run(["xdotool", "key", "Escape"], capture_output=True)
                return False
            return True
        try:
            wait_until(desktop_shown, 30, interval=0.5, what="the overview to close")
        except AssertionError as error:
            raise ShellUnavailable(f"{self.name} kept its start-up overview open: {error}") from None
        self.let_own_notices_go()
        # Introspect answers the desktop's portal only: the test takes that name on its private bus.
        self.introspect_bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        self.introspect_bus.request_name("org.freedesktop.impl.portal.desktop.gnome")
        return self

    def let_own_notices_go(self, timeout=60.0):
        """The shell's own notices of the start ("Logged in as a privileged user" when run as root,
        "Screen Lock disabled" without GNOME's display manager) stay up as long as the user is
        idle, and a queue of three keeps any later notification out of the banners (it only goes
        to the message list): a little pointer motion, the user's activity, lets them go."""
        quiet_since = [None]

        def gone():
            stir_pointer()
            screen = Screen()
            region, _ = self.banner_spot(screen)
            if len(screen.find_colour(self.BANNER_GREY, region, tolerance=5)) > 5000:
                quiet_since[0] = None
            elif quiet_since[0] is None:
                quiet_since[0] = time.monotonic()
            # A next notice follows within a second of the last one's going.
            return quiet_since[0] is not None and time.monotonic() - quiet_since[0] > 3
        try:
            wait_until(gone, timeout, interval=0.3, what="the shell's own notices to go")
        except AssertionError as error:
            raise ShellUnavailable(f"{self.name} kept its own notices up: {error}") from None

    def windows(self):
        """The shell's own account of the windows: {id: {"app-id", "wm-class", "has-focus", ...}}."""
        introspect = dbus.Interface(self.introspect_bus.get_object("org.gnome.Shell", "/org/gnome/Shell/Introspect"),
                                    "org.gnome.Shell.Introspect")
        return {int(key): {str(k): v for k, v in value.items()} for key, value in introspect.GetWindows().items()}

    def focused_window(self):
        focused = [window for window in self.windows().values() if window.get("has-focus")]
        return focused[0] if focused else None

    def has_focus(self, app_window):
        # The shell's own account too: the window it tracks as focused is the program's.
        focused = self.focused_window()
        return active_window() == app_window and focused is not None and focused["wm-class"] == APP_ID

    def tray_region(self, screen):
        return (screen.width // 2, 0, screen.width // 2, self.panel_height)


    def banner_spot(self, screen):
        """(region, click point) of a new notification's banner: the top centre."""
        return (screen.width // 2 - 260, 0, 520, 150), (screen.width // 2, 70)

    def banner_button(self, screen):
        """(region, click point) of the one action button of a banner, which the banner shows
        across its foot once the pointer is over it."""
        return (screen.width // 2 - 240, 115, 480, 35), (screen.width // 2, 132)

    def notification_server_is_the_shells(self):
        return "org.gnome.Shell.Notifications" in process_command(bus_owner_pid(NOTIFICATIONS_NAME))

    def close(self):
        if getattr(self, "introspect_bus", None):
            self.introspect_bus.close()
        super().close()


class GnomeShellWayland(GnomeShell):
    """GNOME Shell 43 as a Wayland compositor nested in the test's X display (one window on
    it, the size of the screen, so the screen's pixels are the shell's), with its XWayland,
    as a GNOME session on Wayland has it."""

    name = "gnome-wayland"
    packages_binaries = GnomeShell.packages_binaries + ("Xwayland",)
    SOCKET = "wayland-gnome"

    def start(self, timeout=120.0):
        self.env.update(XDG_SESSION_TYPE="wayland", MUTTER_DEBUG_DUMMY_MODE_SPECS="1920x1080")
        self.command = ["gnome-shell", "--nested", "--wayland", "--wayland-display", self.SOCKET]
        super().start(timeout)
        # The X display the shell gives its X11 clients: "Using public X11 display :N, ...".
        with open(os.path.join(self.root, "gnome-shell.log"), encoding="utf-8", errors="replace") as log:
            found = re.search(r"Using public X11 display (:\d+)", log.read())
        if not found:
            raise ShellUnavailable(f"{self.name} started no XWayland")
        self.x_display = found.group(1)
        # Its X clients find the display's key in a file of the shell's runtime directory.
        keys = glob.glob(os.path.join(self.runtime, ".mutter-Xwaylandauth.*"))
        if not keys:
            raise ShellUnavailable(f"{self.name} left no key for its XWayland")
        self.x_authority = keys[0]
        return self

    def session_env(self, env):
        """A program's environment `env` as the session gives it: the shell's Wayland socket and
        its XWayland display, and no GDK_BACKEND, so GTK picks Wayland as it does there."""
        env.pop("GDK_BACKEND", None)
        env.update(WAYLAND_DISPLAY=os.path.join(self.runtime, self.SOCKET), XDG_SESSION_TYPE="wayland",
                   XDG_CURRENT_DESKTOP="GNOME", DISPLAY=self.x_display, XAUTHORITY=self.x_authority)
        return env

    def x_env(self):
        return dict(os.environ, DISPLAY=self.x_display, XAUTHORITY=self.x_authority)

    def program_window(self, app):
        """The program's window as the shell knows it (its id in GetWindows): a Wayland window has
        no X id."""
        app.wait_for_log("окно и трей созданы")

        def found():
            return next((key for key, window in self.windows().items()
                         if window["wm-class"] == APP_ID and window["width"] >= 900), None)
        return wait_until(found, what="the shell to have the main window")

    def has_focus(self, app_window):
        focused = self.focused_window()
        return focused is not None and focused["wm-class"] == APP_ID

    def other_has_focus(self, other):
        focused = self.focused_window()
        return focused is not None and focused["title"] == other.TITLE


class Xfce(DesktopShell):
    """Xfce 4.18: xfwm4, the default top panel (with its status tray) and xfce4-notifyd."""

    name = "xfce"
    NOTIFYD = "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"
    packages_binaries = ("xfwm4", "xfce4-panel", NOTIFYD)
    panel_height = 32

    def start(self, timeout=90.0):
        self.env.update(XDG_CURRENT_DESKTOP="XFCE")
        self.window_manager = self.spawn(["xfwm4", "--replace", "--compositor=off"])
        wait_until(lambda: root_window_property("_NET_SUPPORTING_WM_CHECK"), timeout,
                   what="xfwm4 to manage the screen")
        self.panel = self.spawn(["xfce4-panel", "--disable-wm-check"])
        self.notifyd = self.spawn([self.NOTIFYD])
        self.wait_for_names([WATCHER_NAME, NOTIFICATIONS_NAME], timeout)
        return self

    def has_focus(self, app_window):
        return active_window() == app_window

    def tray_region(self, screen):
        return (0, 0, screen.width, self.panel_height)


    def banner_spot(self, screen):
        """(region, click point) of a new notification's banner: the top right corner, below the panel."""
        return (screen.width - 420, self.panel_height, 420, 150), (screen.width - 200, self.panel_height + 50)

    def banner_button(self, screen):
        """(region, click point) of the one action button of a banner: at its lower right."""
        return (screen.width - 200, 125, 190, 40), (screen.width - 83, 145)

    def notification_server_is_the_shells(self):
        return self.owns(NOTIFICATIONS_NAME, self.notifyd.pid)

    def watcher_is_the_shells(self):
        return self.owns(WATCHER_NAME, self.panel.pid)


# The panel page of the desktop tests: its navigation function reports every route asked
# for so far, and it runs what the test posts at /command (one JSON object, run once per
# `seq`): {"seq": n, "notify": {"title": ..., "body": ...}} shows a web notification, whose
# click it reports.
PANEL_SCRIPT = """
const routes = [];
window.velmoNavigate = route => { routes.push(route); report({routes}); };
let done = 0;
setInterval(async () => {
  const command = await (await fetch('/command', {cache: 'no-store'})).json().catch(() => ({}));
  if (!command.seq || command.seq <= done) return;
  done = command.seq;
  if (command.notify) {
    const notification = new Notification(command.notify.title, {body: command.notify.body});
    notification.onshow = () => report({shown: command.notify.title});
    notification.onclick = () => report({clicked: command.notify.title});
  }
  if (command.notifyWithAction) {
    const service = window.tressio.notification;
    await service.registerActionTypes({types: [{id: 'visit', actions: [{id: 'confirm', title: 'Подтвердить'}]}]});
    await service.registerListener({handler: event => report({acted: event.payload.action_id})});
    await service.sendNotification({title: command.notifyWithAction.title, body: command.notifyWithAction.body,
                                    action_type_id: 'visit'});
    report({shown: command.notifyWithAction.title});
  }
}, 250);
report({loaded: true});
"""


class PanelCommands:
    """Sends the panel page commands (see PANEL_SCRIPT) through its server."""

    def __init__(self, panel):
        self.panel = panel
        self.seq = 0
        panel.page("/command", "{}", content_type="application/json")

    def notify(self, title, body, with_action=False):
        """A web notification, or one of the notification service's with a "Подтвердить" action."""
        self.seq += 1
        kind = "notifyWithAction" if with_action else "notify"
        self.panel.page("/command", json.dumps({"seq": self.seq, kind: {"title": title, "body": body}}),
                        content_type="application/json")


class ShellChecks(unittest.TestCase):
    """What every desktop must show, each read from the shell or the screen. A test module
    sets `shell_class` and runs `run_checks` with its table of check names."""

    shell_class = None

    @classmethod
    def setUpClass(cls):
        try:
            cls.shell = cls.shell_class()
        except ShellUnavailable as unavailable:
            raise unittest.SkipTest(str(unavailable)) from None
        try:
            cls.shell.start()
        except ShellUnavailable as unavailable:
            save_screenshot(f"{cls.shell.name}-start")
            cls.shell.close()
            raise unittest.SkipTest(str(unavailable)) from None
        except BaseException:
            save_screenshot(f"{cls.shell.name}-start")
            cls.shell.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.shell.close()

    def setUp(self):
        self.panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(self.panel.close)
        self.panel.page("/", reporting_page(PANEL_SCRIPT))
        self.commands = PanelCommands(self.panel)
        self.app = App()
        self.shell.session_env(self.app.env)
        self.addCleanup(self.app.close)
        self.other = None

    def run_checks(self, checks):
        """Runs the checks in order on one run of the program; a failure leaves a screenshot."""
        self.app.start()
        self.window = self.shell.program_window(self.app)
        self.next_report("loaded")
        for name, check in checks:
            with self.subTest(name):
                try:
                    check()
                except BaseException:
                    save_screenshot(f"{self.shell.name}-{check.__name__}")
                    subprocess.run(["xdotool", "key", "Escape"])  # a menu left open would hold the input
                    raise

    def next_report(self, key, value=None):
        while True:
            report = self.panel.next_report(timeout=30)
            if key in report and (value is None or report[key] == value or report[key][-1:] == [value]):
                return report

    def in_front(self):
        return self.shell.has_focus(self.window)

    def another_program_in_front(self):
        # One other program for the whole run: windows are found by their title, and a second
        # one of the same title could be taken for the first.
        if self.other is None:
            self.other = OtherApplication(env=self.shell.x_env())
            self.addCleanup(self.other.close)
        other = self.other
        subprocess.run(["xdotool", "windowactivate", other.window], capture_output=True, env=self.shell.x_env())
        wait_until(lambda: self.shell.other_has_focus(other), what="the other program to have the focus")
        return other

    def tray_icon(self):
        """The centre of the program's icon in the panel's tray, at the right."""
        screen = Screen()
        found = screen.find_colour(ICON_PURPLE, self.shell.tray_region(screen))
        if len(found) < 20:
            raise AssertionError(f"the icon's purple is not in the panel ({len(found)} pixels)")
        # The rightmost one: a task list shows the window's icon in the panel too.
        rightmost = max(x for x, _ in found)
        found = [(x, y) for x, y in found if x > rightmost - 40]
        xs, ys = [x for x, _ in found], [y for _, y in found]
        return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2

    def pick_from_tray_menu(self, keys):
        """Clicks the icon and, once the shell has opened the menu, picks an entry with the keys."""
        icon = self.tray_icon()
        below_panel = (0, self.shell.panel_height, Screen().width, 300)
        # A still screen first: a banner going away is not the menu.
        shots = [Screen()]

        def still():
            shots.append(Screen())
            time.sleep(0.3)
            return shots[-1].differs(shots[-2], below_panel) == 0
        wait_until(still, what="the screen below the panel to be still")
        before = shots[-1]
        # A panel may take the first click for itself (its own focus): a second one opens the menu.
        for attempt in range(3):
            subprocess.run(["xdotool", "mousemove", str(icon[0]), str(icon[1]), "click", "1"], check=True)
            try:
                wait_until(lambda: Screen().differs(before, below_panel) > 500, 5, what="the tray menu to open")
                break
            except AssertionError:
                if attempt == 2:
                    raise
        subprocess.run(["xdotool", "key", *keys], check=True)

    # The checks.

    def check_known_as_the_desktop_file(self):
        # The shell matched the window with the installed desktop file: the dock shows its icon.
        self.assertEqual(self.shell.focused_window()["app-id"], APP_ID + ".desktop")

    def check_opens_with_focus(self):
        wait_until(self.in_front, what="the main window to have the focus")

    def check_tray_icon(self):
        self.assertTrue(self.shell.watcher_is_the_shells(), "the shell owns the StatusNotifierWatcher")
        watcher = dbus.SessionBus().get_object(WATCHER_NAME, "/StatusNotifierWatcher")
        items = watcher.Get(WATCHER_NAME, "RegisteredStatusNotifierItems",
                            dbus_interface="org.freedesktop.DBus.Properties")
        self.assertTrue(any("ru_tressio_desktop" in str(item) for item in items), items)
        wait_until(lambda: self.tray_icon(), what="the icon in the panel")

    def check_tray_open(self):
        request_close(self.window)
        wait_until(lambda: not self.app.is_viewable(self.window), what="the window to hide")
        self.pick_from_tray_menu(["Down", "Return"])
        wait_until(lambda: self.app.is_viewable(self.window) and self.in_front(),
                   what="the window to be back with the focus")

    def check_shortcut(self):
        self.another_program_in_front()
        subprocess.run(["xdotool", "key", "ctrl+1"], check=True)
        self.next_report("routes", "/calendar")
        wait_until(self.in_front, what="the window to have the focus")

    def open_section_by_action(self):
        """With another program in front, the cash desk's action opens the section."""
        self.another_program_in_front()
        result = subprocess.run(["gapplication", "action", APP_ID, "cash"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.next_report("routes", "/cash")

    def check_desktop_action(self):
        self.open_section_by_action()
        wait_until(self.in_front, what="the window to have the focus")

    def show_banner(self, title, body, with_action=False):
        """Has the page show a notification and waits for its banner, the one with the program's
        icon; gives the point to click it at."""
        banner, point = self.shell.banner_spot(Screen())

        quiet_since = [None]

        def no_banner_of_ours():
            # An earlier one of the program's, or the shell's notice that the program's window
            # is ready, which has the program's icon too.
            stir_pointer()  # which also keeps the pointer off the banner's place
            if len(Screen().find_colour(ICON_PURPLE, banner)) >= 20:
                quiet_since[0] = None
                return False
            quiet_since[0] = quiet_since[0] or time.monotonic()
            # One queued behind the one that went follows within a second.
            return time.monotonic() - quiet_since[0] > 1.5
        wait_until(no_banner_of_ours, 30, interval=0.3, what="an earlier banner to go")
        before = Screen()
        self.commands.notify(title, body, with_action)
        self.next_report("shown", title)
        # Below the panel: the clock in it may change meanwhile.
        x, y, width, height = banner
        below_panel = (x, max(y, self.shell.panel_height), width, height - max(0, self.shell.panel_height - y))
        wait_still(below_panel, lambda screen: len(screen.find_colour(ICON_PURPLE, banner)) > 20,
                   "the banner on the screen")
        return point, before

    def check_notification(self):
        self.assertTrue(self.shell.notification_server_is_the_shells(), "the shell's own notification server")
        self.show_banner("Новая запись", "Анна, 10:00 — стрижка")

    def click_banner(self):
        """With another program in front, a click on a banner reaches the page."""
        self.another_program_in_front()
        point, _ = self.show_banner("Запись подтверждена", "Анна, 10:00 — стрижка")
        subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"], check=True)
        self.next_report("clicked", "Запись подтверждена")

    def check_notification_click(self):
        request_close(self.window)
        wait_until(lambda: not self.app.is_viewable(self.window), what="the window to hide")
        self.click_banner()
        wait_until(self.in_front, what="the window to have the focus")

    def check_notification_action(self):
        point, before = self.show_banner("Анна, 10:00", "Стрижка", with_action=True)
        buttons, button = self.shell.banner_button(before)
        # Some banners show their buttons only under the pointer.
        subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1])], check=True)
        wait_still(buttons, lambda screen: screen.differs(before, buttons) > 1500, "the banner's button")
        subprocess.run(["xdotool", "mousemove", str(button[0]), str(button[1]), "click", "1"], check=True)
        self.next_report("acted", "confirm")

    def check_tray_quit(self):
        self.pick_from_tray_menu(["Down", "Down", "Return"])
        self.assertEqual(self.app.wait_for_exit(), 0)


class KdeWayland(DesktopShell):
    """KDE Plasma 5.27's compositor on Wayland: kwin_wayland on a virtual output (nothing of it
    on the test's screen) with its XWayland and its global accelerator daemon, and the desktop
    portal with KDE's back end, so the global-shortcuts portal is the real one. No panel: the
    rest of Plasma is not installed here."""

    name = "kde"
    PORTAL = "/usr/libexec/xdg-desktop-portal"
    PORTAL_KDE = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"
    packages_binaries = ("kwin_wayland", "Xwayland", PORTAL, PORTAL_KDE)
    SOCKET = "wayland-kde"
    ACCELERATORS = "org.kde.kglobalaccel"

    def start(self, timeout=60.0):
        self.env.update(XDG_CURRENT_DESKTOP="KDE", XDG_SESSION_TYPE="wayland", KDE_FULL_SESSION="true",
                        KDE_SESSION_VERSION="5",
                        # What KWin's scripts print, and what KDE's portal back end is asked.
                        QT_LOGGING_RULES="kwin_scripting=true;xdp-kde-GlobalShortcuts=true")
        # The package gives the binary a file capability (to raise its limits), which a process
        # whose bounding set lacks it may not execute ("Operation not permitted"): a copy
        # without it runs the same compositor.
        kwin = os.path.join(self.root, "bin", "kwin_wayland")
        shutil.copyfile(shutil.which("kwin_wayland"), kwin)
        os.chmod(kwin, 0o755)
        self.process = self.spawn([kwin, "--virtual", "--xwayland", "--socket", self.SOCKET, "--no-lockscreen",
                                   "--width", "1920", "--height", "1080"], stdin=subprocess.DEVNULL)
        self.wait_for_names(["org.kde.KWin", self.ACCELERATORS], timeout)
        self.env.update(WAYLAND_DISPLAY=self.SOCKET, QT_QPA_PLATFORM="wayland")
        self.portal_kde = self.spawn([self.PORTAL_KDE], stdin=subprocess.DEVNULL)
        self.wait_for_names(["org.freedesktop.impl.portal.desktop.kde"], timeout)
        self.portal = self.spawn([self.PORTAL], stdin=subprocess.DEVNULL)
        self.wait_for_names(["org.freedesktop.portal.Desktop"], timeout)
        return self

    def session_env(self, env):
        """A program's environment `env` as a Plasma session on Wayland gives it (no X display:
        the window can only be a Wayland one)."""
        for name in ("GDK_BACKEND", "DISPLAY"):
            env.pop(name, None)
        env.update(WAYLAND_DISPLAY=os.path.join(self.runtime, self.SOCKET), XDG_SESSION_TYPE="wayland",
                   XDG_CURRENT_DESKTOP="KDE")
        return env

    def log(self, program):
        with open(os.path.join(self.root, os.path.basename(program) + ".log"), encoding="utf-8",
                  errors="replace") as log:
            return log.read()

    def kwin_says(self, expression):
        """What a KWin script prints for `expression` (JavaScript, in the compositor's own
        scripting): the compositor's account of its windows."""
        marker = f"tressio-{time.monotonic_ns()}"
        path = os.path.join(self.root, marker + ".js")
        with open(path, "w", encoding="utf-8") as script:
            script.write(f"print({json.dumps(marker)} + ' ' + JSON.stringify({expression}));\n")
        bus = dbus.SessionBus()
        scripting = dbus.Interface(bus.get_object("org.kde.KWin", "/Scripting"), "org.kde.kwin.Scripting")
        scripting.loadScript(path, marker, signature="ss")
        scripting.start()  # runs the scripts loaded and not yet running

        def printed():
            found = re.search(re.escape(marker) + r" (.*)", self.log("kwin_wayland"))
            return found and [json.loads(found.group(1))]
        [result] = wait_until(printed, 10, what="KWin's script to print")
        scripting.unloadScript(marker, signature="s")
        return result

    def active_window(self):
        return self.kwin_says("workspace.activeClient ? {resourceClass: workspace.activeClient.resourceClass, "
                              "desktopFileName: workspace.activeClient.desktopFileName, "
                              "wayland: !workspace.activeClient.x11Client} : null")

    def program_window(self, app):
        app.wait_for_log("окно и трей созданы")
        return wait_until(lambda: (self.active_window() or {}).get("resourceClass") == APP_ID,
                          what="KWin to have the main window active")
