"""Stand-ins for the desktop's D-Bus services, for tests on a private session bus.

- a StatusNotifierWatcher (the tray host's registry), recording the items that register;
- a notification server (org.freedesktop.Notifications), recording what it is asked to show
  and to close, with test controls that click a notification's action or dismiss it (or,
  as "hanging-notifications", one that never answers Notify);
- a tray menu client that reads an item's exported menu (com.canonical.dbusmenu) and
  clicks an entry by its label, as a panel would.

The services run in a subprocess of their own so that their main loop never competes with
the test's:

    with StandIn("notifications") as server:
        ...start the program...
        server.wait_for(lambda rec: rec["notifications"])
        server.record()["notifications"][0]["summary"]

or from a shell: ``python3 dbus_standins.py notifications --record FILE``. The record is
a JSON file rewritten (atomically) after every change.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import dbus
import dbus.service

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
WATCHER_INTERFACE = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS_NAME = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
DBUSMENU_INTERFACE = "com.canonical.dbusmenu"
PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties"
CONTROL_INTERFACE = "ru.tressio.test.NotificationsControl"

SERVICE_NAMES = {"watcher": WATCHER_NAME, "notifications": NOTIFICATIONS_NAME,
                 "hanging-notifications": NOTIFICATIONS_NAME}


def _plain(value):
    """A D-Bus value as plain JSON-able Python."""
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64,
                          dbus.UInt16, dbus.UInt32, dbus.UInt64, int)):
        return int(value)
    if isinstance(value, (dbus.Double, float)):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature, str)):
        return str(value)
    if isinstance(value, dict):
        return {str(key): _plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(item) for item in value]
    return repr(value)


class Recorder:
    """Keeps one JSON document and rewrites its file after every change."""

    def __init__(self, path, initial):
        self.path = path
        self.data = initial
        self.flush()

    def flush(self):
        if not self.path:
            return
        directory = os.path.dirname(os.path.abspath(self.path))
        handle, temporary = tempfile.mkstemp(dir=directory, prefix=".record-")
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            json.dump(self.data, out, ensure_ascii=False, indent=1)
        os.replace(temporary, self.path)


class PropertiesMixin:
    """org.freedesktop.DBus.Properties over a `_properties(interface)` dict."""

    @dbus.service.method(PROPERTIES_INTERFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        properties = self._properties(interface)
        if name not in properties:
            raise dbus.exceptions.DBusException(
                "no property " + name, name="org.freedesktop.DBus.Error.UnknownProperty")
        return properties[name]

    @dbus.service.method(PROPERTIES_INTERFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self._properties(interface), signature="sv")

    @dbus.service.method(PROPERTIES_INTERFACE, in_signature="ssv")
    def Set(self, interface, name, value):
        raise dbus.exceptions.DBusException(
            "read-only property " + name, name="org.freedesktop.DBus.Error.PropertyReadOnly")

    @dbus.service.signal(PROPERTIES_INTERFACE, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class StatusNotifierWatcher(PropertiesMixin, dbus.service.Object):
    """Records items as {"service": bus name, "path": object path, "sender": unique name}."""

    def __init__(self, bus, recorder):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.recorder = recorder
        recorder.data.setdefault("items", [])
        recorder.data.setdefault("unregistered", [])
        recorder.data.setdefault("hosts", [])
        recorder.flush()
        bus.add_signal_receiver(self._owner_changed, signal_name="NameOwnerChanged",
                                dbus_interface="org.freedesktop.DBus",
                                path="/org/freedesktop/DBus")

    def _item_key(self, item):
        return item["service"] + item["path"]

    def _properties(self, interface):
        if interface != WATCHER_INTERFACE:
            return {}
        return {
            "RegisteredStatusNotifierItems": dbus.Array(
                [self._item_key(item) for item in self.recorder.data["items"]], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(WATCHER_INTERFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Items pass either their object path (on their own connection) or a bus name.
        if service.startswith("/"):
            item = {"service": str(sender), "path": str(service)}
        else:
            item = {"service": str(service), "path": "/StatusNotifierItem"}
        item["sender"] = str(sender)
        items = self.recorder.data["items"]
        if all(self._item_key(known) != self._item_key(item) for known in items):
            items.append(item)
            self.recorder.flush()
        self.StatusNotifierItemRegistered(self._item_key(item))

    @dbus.service.method(WATCHER_INTERFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierHost(self, service, sender=None):
        self.recorder.data["hosts"].append(str(service))
        self.recorder.flush()
        self.StatusNotifierHostRegistered()

    @dbus.service.signal(WATCHER_INTERFACE, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER_INTERFACE, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.signal(WATCHER_INTERFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def _owner_changed(self, name, old_owner, new_owner):
        if new_owner:
            return
        items = self.recorder.data["items"]
        gone = [item for item in items if name in (item["service"], item["sender"])]
        if not gone:
            return
        for item in gone:
            items.remove(item)
            self.recorder.data["unregistered"].append(item)
            self.StatusNotifierItemUnregistered(self._item_key(item))
        self.recorder.flush()


class NotificationServer(dbus.service.Object):
    """Records each Notify call; ids count up from 1, a replaced notification keeps its id."""

    def __init__(self, bus, recorder):
        super().__init__(bus, NOTIFICATIONS_PATH)
        self.recorder = recorder
        recorder.data.setdefault("notifications", [])
        recorder.data.setdefault("closed", [])
        recorder.flush()
        self.last_id = 0

    @dbus.service.method(NOTIFICATIONS_INTERFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return dbus.Array(["body", "actions", "persistence"], signature="s")

    @dbus.service.method(NOTIFICATIONS_INTERFACE, in_signature="susssasa{sv}i",
                         out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints,
               expire_timeout):
        return dbus.UInt32(self._record(app_name, replaces_id, app_icon, summary, body, actions,
                                        hints, expire_timeout))

    def _record(self, app_name, replaces_id, app_icon, summary, body, actions, hints,
                expire_timeout):
        if replaces_id:
            notification_id = int(replaces_id)
        else:
            self.last_id += 1
            notification_id = self.last_id
        self.recorder.data["notifications"].append({
            "id": notification_id,
            "app_name": str(app_name),
            "replaces_id": int(replaces_id),
            "app_icon": str(app_icon),
            "summary": str(summary),
            "body": str(body),
            "actions": _plain(actions),
            "hints": _plain(hints),
            "expire_timeout": int(expire_timeout),
        })
        self.recorder.flush()
        return notification_id

    @dbus.service.method(NOTIFICATIONS_INTERFACE, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        self.recorder.data["closed"].append(int(notification_id))
        self.recorder.flush()
        self.NotificationClosed(notification_id, dbus.UInt32(3))

    @dbus.service.method(NOTIFICATIONS_INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("tressio-test-notifications", "tressio", "1.0", "1.2")

    @dbus.service.signal(NOTIFICATIONS_INTERFACE, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.signal(NOTIFICATIONS_INTERFACE, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    # What the user does on screen, asked for by a test.
    @dbus.service.method(CONTROL_INTERFACE, in_signature="us", out_signature="")
    def Click(self, notification_id, action_key):
        """The user picks an action of a notification."""
        self.ActionInvoked(dbus.UInt32(notification_id), action_key)

    @dbus.service.method(CONTROL_INTERFACE, in_signature="u", out_signature="")
    def Dismiss(self, notification_id):
        """The user closes a notification."""
        self.NotificationClosed(dbus.UInt32(notification_id), dbus.UInt32(2))


class HangingNotificationServer(NotificationServer):
    """Records each Notify call and never answers it, as a server that hangs."""

    @dbus.service.method(NOTIFICATIONS_INTERFACE, in_signature="susssasa{sv}i",
                         out_signature="u", async_callbacks=("answer", "fail"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints,
               expire_timeout, answer, fail):
        self._record(app_name, replaces_id, app_icon, summary, body, actions, hints,
                     expire_timeout)


SERVICE_CLASSES = {"watcher": StatusNotifierWatcher, "notifications": NotificationServer,
                   "hanging-notifications": HangingNotificationServer}


def serve(kinds, record_path):
    """Owns the services' bus names and runs their main loop until SIGTERM or SIGINT."""
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    recorder = Recorder(record_path, {})
    keep = []
    for kind in kinds:
        keep.append(SERVICE_CLASSES[kind](bus, recorder))
    # Names last: whoever waits for a name finds its object already exported.
    for kind in kinds:
        keep.append(dbus.service.BusName(SERVICE_NAMES[kind], bus, do_not_queue=True))
    loop = GLib.MainLoop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signum, loop.quit)
    loop.run()


def wait_for_name(name, timeout=10.0, bus=None):
    """Waits until `name` has an owner on the session bus."""
    bus = bus or dbus.SessionBus()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if bus.name_has_owner(name):
            return
        time.sleep(0.02)
    raise TimeoutError("nobody owns " + name)


class StandIn:
    """Runs stand-in services in a subprocess, with their record in a temporary file.

    `kinds` is "watcher", "notifications" or a list of them.
    """

    def __init__(self, kinds, timeout=10.0):
        self.kinds = [kinds] if isinstance(kinds, str) else list(kinds)
        self.timeout = timeout
        self.process = None
        self.directory = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    @property
    def record_path(self):
        return os.path.join(self.directory.name, "record.json")

    def command(self):
        """The stand-in process to run."""
        kind = "both" if len(set(self.kinds)) == 2 else self.kinds[0]
        return [sys.executable, os.path.abspath(__file__), kind, "--record", self.record_path]

    def bus_names(self):
        """The names it owns once it is ready."""
        return [SERVICE_NAMES[kind] for kind in self.kinds]

    def start(self):
        self.directory = tempfile.TemporaryDirectory(prefix="dbus-standin-")
        self.process = subprocess.Popen(self.command())
        try:
            for name in self.bus_names():
                wait_for_name(name, self.timeout)
        except TimeoutError:
            self.stop()
            raise

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        if self.directory:
            self.directory.cleanup()
            self.directory = None

    def record(self):
        with open(self.record_path, encoding="utf-8") as source:
            return json.load(source)

    def wait_for(self, predicate, timeout=None):
        """Polls the record until predicate(record) is truthy; returns that value."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            value = predicate(self.record())
            if value:
                return value
            if time.monotonic() >= deadline:
                raise TimeoutError("the stand-in's record never matched")
            time.sleep(0.05)

    def control(self):
        """The notification server's test controls: Click(id, action), Dismiss(id)."""
        bus = dbus.SessionBus()
        return dbus.Interface(bus.get_object(NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, introspect=False),
                              CONTROL_INTERFACE)

    def wait_for_item(self, timeout=None):
        """The first registered tray item: {"service", "path", "sender"}."""
        return self.wait_for(lambda record: (record.get("items") or [None])[0], timeout)


def find_tray_item(item_id, timeout=10.0, bus=None):
    """Finds an AppIndicator item by its id without a watcher: (bus name, object path).

    AppIndicator exports its item at /org/ayatana/NotificationItem/<id, with every
    character other than a letter or digit turned into "_"> on its own connection.
    """
    bus = bus or dbus.SessionBus()
    path = "/org/ayatana/NotificationItem/" + "".join(
        char if char.isascii() and char.isalnum() else "_" for char in item_id)
    deadline = time.monotonic() + timeout
    while True:
        for name in bus.list_names():
            if not name.startswith(":"):
                continue
            try:
                found = bus.get_object(name, path, introspect=False).Get(
                    ITEM_INTERFACE, "Id", dbus_interface=PROPERTIES_INTERFACE, timeout=2)
            except dbus.exceptions.DBusException:
                continue
            if str(found) == item_id:
                return str(name), path
        if time.monotonic() >= deadline:
            raise TimeoutError("no tray item " + item_id)
        time.sleep(0.05)


class TrayMenu:
    """The menu of one StatusNotifierItem, driven over com.canonical.dbusmenu."""

    def __init__(self, service, path, bus=None):
        self.bus = bus or dbus.SessionBus()
        item = self.bus.get_object(service, path, introspect=False)
        menu_path = item.Get(ITEM_INTERFACE, "Menu", dbus_interface=PROPERTIES_INTERFACE)
        self.menu = dbus.Interface(self.bus.get_object(service, menu_path, introspect=False),
                                   DBUSMENU_INTERFACE)
        self.item_properties = item.GetAll(ITEM_INTERFACE, dbus_interface=PROPERTIES_INTERFACE)

    def entries(self):
        """The top-level entries, in order: [{"id", "label", "enabled", "visible", "type"}]."""
        _revision, layout = self.menu.GetLayout(0, -1, dbus.Array([], signature="s"))
        _root_id, _root_properties, children = layout
        found = []
        for child in children:
            child_id, properties, _grandchildren = child
            found.append({
                "id": int(child_id),
                "label": str(properties.get("label", "")),
                "enabled": bool(properties.get("enabled", True)),
                "visible": bool(properties.get("visible", True)),
                "type": str(properties.get("type", "standard")),
            })
        return found

    def labels(self):
        return [entry["label"] for entry in self.entries() if entry["visible"]]

    def click(self, label):
        """Clicks the visible entry with this label, as a tray host does."""
        matches = [entry for entry in self.entries()
                   if entry["visible"] and entry["label"] == label]
        if len(matches) != 1:
            raise LookupError("%d menu entries labelled %r" % (len(matches), label))
        self.menu.AboutToShow(dbus.Int32(0))
        self.menu.Event(dbus.Int32(matches[0]["id"]), "clicked",
                        dbus.String("", variant_level=1), dbus.UInt32(int(time.time())))


def program_tray_menu(pid, path, timeout=20.0):
    """The menu of the tray item that process `pid` exports at `path`, found on the bus by
    the process id, without a watcher."""
    bus = dbus.SessionBus()
    daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                            "org.freedesktop.DBus")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for name in bus.list_names():
            if not name.startswith(":") or name == bus.get_unique_name():
                continue
            try:
                if daemon.GetConnectionUnixProcessID(name) == pid:
                    return TrayMenu(name, path, bus)
            except dbus.exceptions.DBusException:
                continue  # gone, or the item is not exported yet
        time.sleep(0.05)
    raise AssertionError(f"no tray item of process {pid} on the bus")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    for kind in ("watcher", "notifications", "hanging-notifications", "both"):
        serve_parser = sub.add_parser(kind, help="run stand-in services until SIGTERM")
        serve_parser.add_argument("--record", help="JSON file to keep the record in")
    menu = sub.add_parser("menu", help="list a tray item's menu, or click an entry")
    menu.add_argument("service")
    menu.add_argument("path")
    menu.add_argument("--click", metavar="LABEL")
    args = parser.parse_args(argv)

    if args.command == "menu":
        tray_menu = TrayMenu(args.service, args.path)
        if args.click:
            tray_menu.click(args.click)
        else:
            print(json.dumps(tray_menu.entries(), ensure_ascii=False, indent=1))
        return 0
    kinds = ["watcher", "notifications"] if args.command == "both" else [args.command]
    serve(kinds, args.record)
    return 0


if __name__ == "__main__":
    sys.exit(main())
