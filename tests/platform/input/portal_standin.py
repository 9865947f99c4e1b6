#!/usr/bin/env python3
"""A stand-in for the desktop's RemoteDesktop portal, for the key backend tests.

It owns org.freedesktop.portal.Desktop on the session bus it is started on (a
private dbus-daemon of the test), implements the calls a keyboard session
makes, answers each request through a Response signal on the request object as
the real portal does, and prints one line per call on standard output, flushed
before the call returns:

    ready
    CreateSession session=<handle token>
    SelectDevices types=1 persist_mode=2 restore_token=<token or ->
    Start devices=1 token=token-1
    Keysym 65362 pressed
    Keycode 103 released
    Close

Usage: portal_standin.py [grant | refuse | pointer-only | bad-session | odd-answers | known-keys]
  grant         every request succeeds; Start hands out token-1, token-2, ...
  refuse        Start answers "cancelled by the user" (response 1)
  pointer-only  Start grants the pointer but not the keyboard
  bad-session   CreateSession answers "other error" (response 2)
  odd-answers   CreateSession's results hold the session handle as a number,
                beside nested values of every shape
  known-keys    as grant, but a keysym outside the X keysyms of keys
                (0x01000000 and above, Unicode) is refused with an error
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"


def say(line):
    print(line, flush=True)


def caller_part(sender):
    # ":1.42" -> "1_42", as the portal names a caller's objects.
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, connection, path):
        super().__init__(connection, path)
        self.closed = False

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        say("Close")
        self.closed = True
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, connection, mode):
        super().__init__(connection, PORTAL_PATH)
        self.bus = connection
        self.mode = mode
        self.sessions = {}
        self.tokens_issued = 0

    def answer(self, sender, options, response, results):
        """Returns the request path and emits its Response after the reply."""
        token = str(options.get("handle_token", "t"))
        path = "%s/request/%s/%s" % (PORTAL_PATH, caller_part(sender), token)
        request = Request(self.bus, path)

        def emit():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        GLib.idle_add(emit)
        return dbus.ObjectPath(path)

    def session_of(self, handle, sender):
        session = self.sessions.get(str(handle))
        return session is not None and session[0] == sender and not session[1].closed

    @dbus.service.method(REMOTE_DESKTOP, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        token = str(options.get("session_handle_token", "s"))
        say("CreateSession session=%s" % token)
        if self.mode == "bad-session":
            return self.answer(sender, options, 2, {})
        if self.mode == "odd-answers":
            return self.answer(sender, options, 0, {
                "nested": dbus.Dictionary({"a": dbus.Array([dbus.Int32(1)], signature="i")},
                                          signature="sv"),
                "session_handle": dbus.UInt32(5),
                "restore_token": dbus.Array([dbus.String("x")], signature="s"),
                "devices": dbus.String("keyboard"),
            })
        path = "%s/session/%s/%s" % (PORTAL_PATH, caller_part(sender), token)
        self.sessions[path] = (sender, Session(self.bus, path))
        return self.answer(sender, options, 0, {"session_handle": dbus.String(path)})

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SelectDevices(self, session, options, sender=None):
        if not self.session_of(session, sender):
            raise dbus.exceptions.DBusException("no such session",
                                                name="org.freedesktop.DBus.Error.AccessDenied")
        say("SelectDevices types=%d persist_mode=%d restore_token=%s" % (
            int(options.get("types", 0)), int(options.get("persist_mode", 0)),
            str(options.get("restore_token", "-"))))
        return self.answer(sender, options, 0, {})

    @dbus.service.method(REMOTE_DESKTOP, in_signature="osa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Start(self, session, parent_window, options, sender=None):
        if not self.session_of(session, sender):
            raise dbus.exceptions.DBusException("no such session",
                                                name="org.freedesktop.DBus.Error.AccessDenied")
        if self.mode == "refuse":
            say("Start refused")
            return self.answer(sender, options, 1, {})
        devices = 2 if self.mode == "pointer-only" else 1
        self.tokens_issued += 1
        token = "token-%d" % self.tokens_issued
        say("Start devices=%d token=%s" % (devices, token))
        return self.answer(sender, options, 0, {
            "devices": dbus.UInt32(devices),
            "restore_token": dbus.String(token),
        })

    def notify(self, kind, session, code, state, sender):
        if not self.session_of(session, sender):
            raise dbus.exceptions.DBusException("no such session",
                                                name="org.freedesktop.DBus.Error.AccessDenied")
        say("%s %d %s" % (kind, int(code), "pressed" if int(state) == 1 else "released"))

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="",
                         sender_keyword="sender")
    def NotifyKeyboardKeysym(self, session, options, keysym, state, sender=None):
        self.notify("Keysym", session, keysym, state, sender)
        if self.mode == "known-keys" and int(keysym) >= 0x01000000:
            raise dbus.exceptions.DBusException("no key for this keysym",
                                                name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="",
                         sender_keyword="sender")
    def NotifyKeyboardKeycode(self, session, options, keycode, state, sender=None):
        self.notify("Keycode", session, keycode, state, sender)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "grant"
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    connection = dbus.SessionBus()
    portal = Portal(connection, mode)
    # A stand-in that ran before may still hold the name for a moment: wait in
    # the queue and say "ready" once the name is ours.
    owned = []

    def acquired(name):
        if name == BUS_NAME and not owned:
            owned.append(name)
            say("ready")

    connection.add_signal_receiver(acquired, signal_name="NameAcquired",
                                   dbus_interface="org.freedesktop.DBus",
                                   path="/org/freedesktop/DBus")
    if connection.request_name(BUS_NAME) == dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        acquired(BUS_NAME)
    loop = GLib.MainLoop()
    connection.add_signal_receiver(loop.quit, signal_name="Disconnected",
                                   dbus_interface="org.freedesktop.DBus.Local")
    loop.run()
    del portal


if __name__ == "__main__":
    main()
