// One object of the test's own on the session bus named by
// DBUS_SESSION_BUS_ADDRESS (create the GuiSession first): it owns a well-known
// name and answers method calls from a GLib context on a thread of its own, so
// the test may block while a program talks to it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <thread>

#include "norvale/glib/handles.h"

namespace norvale::test {

class BusService {
 public:
  // Runs on the service's thread; it returns the invocation, or keeps it to
  // return later from any thread.
  using MethodCall = std::function<void(const char* sender, const char* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation)>;
  // The value of a property, a new reference (or floating).
  using PropertyRead = std::function<GVariant*(const char* property)>;

  BusService(const char* bus_name, const char* object_path, const char* interface_xml, MethodCall on_call,
             PropertyRead on_property = {});
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Sending (signals, late replies) is safe from any thread.
  GDBusConnection* connection() const { return connection_.get(); }

 private:
  MethodCall on_call_;
  PropertyRead on_property_;
  std::string error_;
  glib::Owned<GMainContext> context_{g_main_context_new()};
  glib::Owned<GMainLoop> loop_{g_main_loop_new(context_.get(), FALSE)};
  glib::Object<GDBusConnection> connection_;
  glib::Owned<GDBusNodeInfo> node_;
  guint registration_ = 0;
  std::thread thread_;
};

}  // namespace norvale::test
