"""A stand-in for the desktop portal's global shortcuts, for tests on a private session bus.

It owns org.freedesktop.portal.Desktop and offers org.freedesktop.portal.GlobalShortcuts
(version 2) and the host app registry, answering through request objects the way the real
portal does: the method returns the request's path, and the Response signal follows. It
records what it is asked (JSON file, rewritten after every change):

    {"registered": [app id...], "sessions": [{"sender", "handle", "options"}],
     "binds": [{"session", "shortcuts": [[id, {"description", "preferred_trigger"}]],
                "parent_window"}], "closed": [session handle...]}

A test presses a bound shortcut through the stand-in's own control interface:

    with PortalStandIn() as portal:
        ...start the program...
        portal.wait_for(lambda record: record["binds"])
        portal.press("cash", token="token-1", repeats=2)   # Activated x3, then Deactivated
"""

import argparse
import os
import signal
import sys
import time

import dbus
import dbus.service

from dbus_standins import PropertiesMixin, Recorder, StandIn, _plain

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS_INTERFACE = "org.freedesktop.portal.GlobalShortcuts"
REGISTRY_INTERFACE = "org.freedesktop.host.portal.Registry"
REQUEST_INTERFACE = "org.freedesktop.portal.Request"
SESSION_INTERFACE = "org.freedesktop.portal.Session"
CONTROL_INTERFACE = "ru.tressio.test.PortalControl"


def _sender_part(sender):
    return str(sender).lstrip(":").replace(".", "_")


class Request(dbus.service.Object):
    """A request object that answers once and goes away."""

    @dbus.service.signal(REQUEST_INTERFACE, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, recorder):
        super().__init__(bus, path)
        self.path = path
        self.recorder = recorder

    @dbus.service.method(SESSION_INTERFACE, in_signature="", out_signature="")
    def Close(self):
        self.recorder.data["closed"].append(self.path)
        self.recorder.flush()
        self.remove_from_connection()


class GlobalShortcutsPortal(PropertiesMixin, dbus.service.Object):
    def __init__(self, bus, recorder, session_response, bind_response, bound_only=None):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.recorder = recorder
        self.session_response = session_response
        self.bind_response = bind_response
        self.bound_only = bound_only
        self.sessions = {}
        for key in ("registered", "sessions", "binds", "closed"):
            recorder.data.setdefault(key, [])
        recorder.flush()

    def _properties(self, interface):
        if interface == SHORTCUTS_INTERFACE:
            return {"version": dbus.UInt32(2)}
        if interface == REGISTRY_INTERFACE:
            return {"version": dbus.UInt32(1)}
        return {}

    def _answer_later(self, sender, options, response, results):
        """Returns the request path; the Response follows from the main loop."""
        from gi.repository import GLib

        path = f"{PORTAL_PATH}/request/{_sender_part(sender)}/{options.get('handle_token', 'stand_in')}"
        request = Request(self.bus, path)

        def answer():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False
        GLib.timeout_add(20, answer)
        return dbus.ObjectPath(path)

    @dbus.service.method(REGISTRY_INTERFACE, in_signature="sa{sv}", out_signature="")
    def Register(self, app_id, options):
        self.recorder.data["registered"].append(str(app_id))
        self.recorder.flush()

    @dbus.service.method(SHORTCUTS_INTERFACE, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        token = str(options.get("session_handle_token", "stand_in"))
        handle = f"{PORTAL_PATH}/session/{_sender_part(sender)}/{token}"
        results = {}
        if self.session_response == 0:
            self.sessions[handle] = Session(self.bus, handle, self.recorder)
            results["session_handle"] = dbus.String(handle)
        self.recorder.data["sessions"].append(
            {"sender": str(sender), "handle": handle, "options": _plain(options)})
        self.recorder.flush()
        return self._answer_later(sender, options, self.session_response, results)

    @dbus.service.method(SHORTCUTS_INTERFACE, in_signature="oa(sa{sv})sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        self.recorder.data["binds"].append({
            "session": str(session), "shortcuts": _plain(shortcuts),
            "parent_window": str(parent_window)})
        self.recorder.flush()
        bound = dbus.Array([
            dbus.Struct((shortcut_id, dbus.Dictionary({
                "description": properties.get("description", ""),
                "trigger_description": properties.get("preferred_trigger", "")}, signature="sv")))
            for shortcut_id, properties in shortcuts
            if self.bound_only is None or shortcut_id in self.bound_only], signature="(sa{sv})")
        return self._answer_later(sender, options, self.bind_response, {"shortcuts": bound})

    @dbus.service.signal(SHORTCUTS_INTERFACE, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS_INTERFACE, signature="osta{sv}")
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass

    # The test's own controls.

    @dbus.service.method(CONTROL_INTERFACE, in_signature="ssu", out_signature="")
    def Press(self, shortcut_id, token, repeats):
        """Activated (once plus `repeats` times, as a held key repeats), then Deactivated,
        for the session bound last."""
        session = self.recorder.data["binds"][-1]["session"]
        stamp = dbus.UInt64(int(time.monotonic() * 1000))
        options = {"activation_token": dbus.String(token)} if token else {}
        for _ in range(int(repeats) + 1):
            self.Activated(dbus.ObjectPath(session), shortcut_id, stamp,
                           dbus.Dictionary(options, signature="sv"))
        self.Deactivated(dbus.ObjectPath(session), shortcut_id, stamp,
                         dbus.Dictionary({}, signature="sv"))


def serve(record_path, session_response, bind_response, bound_only=None):
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    recorder = Recorder(record_path, {})
    portal = GlobalShortcutsPortal(bus, recorder, session_response, bind_response, bound_only)
    name = dbus.service.BusName(PORTAL_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signum, loop.quit)
    loop.run()
    del portal, name


class PortalStandIn(StandIn):
    """Runs the stand-in portal in a subprocess, with its record in a temporary file.
    `session_response` and `bind_response` are the response codes CreateSession and
    BindShortcuts answer with (0 success, 1 cancelled by the user, 2 ended otherwise);
    `bound_only`, when given, the ids a successful BindShortcuts answers as bound."""

    def __init__(self, session_response=0, bind_response=0, bound_only=None, timeout=10.0):
        super().__init__([], timeout)
        self.responses = ["--session-response", str(session_response), "--bind-response", str(bind_response)]
        if bound_only is not None:
            self.responses += ["--bound-only", ",".join(bound_only)]

    def command(self):
        return [sys.executable, os.path.abspath(__file__), "--record", self.record_path, *self.responses]

    def bus_names(self):
        return [PORTAL_NAME]

    def press(self, shortcut_id, token="", repeats=0):
        control = dbus.Interface(dbus.SessionBus().get_object(PORTAL_NAME, PORTAL_PATH, introspect=False),
                                 CONTROL_INTERFACE)
        control.Press(shortcut_id, token, dbus.UInt32(repeats))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--record", help="JSON file to keep the record in")
    parser.add_argument("--session-response", type=int, default=0,
                        help="response code CreateSession answers with (0 = success)")
    parser.add_argument("--bind-response", type=int, default=0,
                        help="response code BindShortcuts answers with (1 = the user cancelled)")
    parser.add_argument("--bound-only", help="comma-separated ids BindShortcuts answers as bound (default: all)")
    args = parser.parse_args(argv)
    serve(args.record, args.session_response, args.bind_response,
          None if args.bound_only is None else [name for name in args.bound_only.split(",") if name])
    return 0


if __name__ == "__main__":
    sys.exit(main())
