// GLib's shared session-bus connection raises SIGTERM in its own process when
// the bus goes away; a test that ends its private bus first turns that off.
#pragma once

#include <gio/gio.h>

#include "norvale/glib/handles.h"

namespace norvale::webview_extensions::test {

inline void keep_running_when_bus_ends() {
  if (auto bus = glib::Object<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))) {
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  }
}

}  // namespace norvale::webview_extensions::test
