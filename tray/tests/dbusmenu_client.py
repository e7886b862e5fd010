#!/usr/bin/python3
# libdbusmenu-glib's own client (Dbusmenu.Client) driven by lines on standard
# input, for the tray's end-to-end tests and benchmarks:
#
#   dbusmenu_client.py BUS_NAME [OBJECT_PATH]
#
#   wait_loaded SECONDS  answers once the client has the layout and every
#                        GetGroupProperties it sent is answered:
#                        {"event":"loaded","items":N,"missing_labels":N,
#                         "group_calls":N,"group_errors":N,"seconds":S}
#                        or {"event":"timeout",...} with the same members
#   click LABEL          sends "clicked" through the client's own menu item:
#                        {"event":"sent","label":LABEL} or {"event":"unknown",...}
#   tree                 {"event":"tree","items":[{"label","type","enabled",
#                         "toggle_type","toggle_state","children"}...]}
#   quit
#
# The client warns on standard error when a call fails ("Timeout was reached").
import json
import os
import sys
import threading
import time

import gi

gi.require_version("Dbusmenu", "0.4")
from gi.repository import Dbusmenu, Gio, GLib  # noqa: E402


class GroupCalls:
    """Counts the client's GetGroupProperties calls and their answers. The
    client shares the process's session connection, whose filter sees every
    message on the bus worker's thread."""

    def __init__(self, connection):
        self.lock = threading.Lock()
        self.waiting = set()
        self.calls = 0
        self.errors = 0
        connection.add_filter(self.filter)

    def filter(self, connection, message, incoming):
        kind = message.get_message_type()
        with self.lock:
            if not incoming and kind == Gio.DBusMessageType.METHOD_CALL \
                    and message.get_member() == "GetGroupProperties":
                self.calls += 1
                self.waiting.add(message.get_serial())
            elif incoming and kind in (Gio.DBusMessageType.METHOD_RETURN, Gio.DBusMessageType.ERROR):
                serial = message.get_reply_serial()
                if serial in self.waiting:
                    self.waiting.discard(serial)
                    if kind == Gio.DBusMessageType.ERROR:
                        self.errors += 1
        return message

    def settled(self):
        with self.lock:
            return self.calls > 0 and not self.waiting


def say(event, **members):
    print(json.dumps({"event": event, **members}, separators=(",", ":")), flush=True)


def walk(item):
    for child in item.get_children():
        yield child
        yield from walk(child)


def describe(item):
    return {
        "label": item.property_get("label"),
        "type": item.property_get("type"),
        "enabled": item.property_get_bool("enabled"),
        "toggle_type": item.property_get("toggle-type"),
        "toggle_state": item.property_get_int("toggle-state"),
        "children": [describe(child) for child in item.get_children()],
    }


def main():
    bus_name = sys.argv[1]
    path = sys.argv[2] if len(sys.argv) > 2 else "/MenuBar"
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    calls = GroupCalls(connection)
    started = time.monotonic()
    client = Dbusmenu.Client.new(bus_name, path)
    loop = GLib.MainLoop()

    def items():
        root = client.get_root()
        return [] if root is None else list(walk(root))

    def load_report():
        found = items()
        missing = sum(1 for i in found if i.property_get("type") != "separator"
                      and i.property_get("label") is None)
        return {"items": len(found), "missing_labels": missing, "group_calls": calls.calls,
                "group_errors": calls.errors, "seconds": round(time.monotonic() - started, 3)}

    def wait_loaded(seconds):
        deadline = time.monotonic() + seconds

        def check():
            # A menu small enough to need no group call is loaded once it has items.
            if client.get_root() is not None and (calls.settled() or
                                                  (calls.calls == 0 and items())):
                say("loaded", **load_report())
                return False
            if time.monotonic() > deadline:
                say("timeout", **load_report())
                return False
            return True
        GLib.timeout_add(50, check)

    def click(label):
        for item in items():
            if item.property_get("label") == label:
                item.handle_event("clicked", GLib.Variant("i", 0), 0)
                say("sent", label=label)
                return
        say("unknown", label=label)

    def run(line):
        verb, _, argument = line.partition(" ")
        if verb == "wait_loaded":
            wait_loaded(float(argument))
        elif verb == "click":
            click(argument)
        elif verb == "tree":
            root = client.get_root()
            say("tree", items=[] if root is None else describe(root)["children"])
        elif verb == "quit":
            loop.quit()

    pending = bytearray()

    def on_input(channel, condition):
        # Read what is there, not a line: a buffered reader would keep lines
        # the watch never hears of.
        chunk = os.read(sys.stdin.fileno(), 65536)
        if not chunk:
            loop.quit()
            return False
        pending.extend(chunk)
        while b"\n" in pending:
            line, _, rest = bytes(pending).partition(b"\n")
            pending[:] = rest
            run(line.decode())
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    loop.run()


if __name__ == "__main__":
    main()
