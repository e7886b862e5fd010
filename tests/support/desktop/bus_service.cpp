/*
 * Serves one D-Bus object for a test. The constructor parses the interface XML, then connects to
 * the session bus with the service's own GLib context as thread default. It then registers the
 * object and starts a thread that runs that context's loop, and only after that asks the bus for
 * the well-known name. Each failing step stores a message in error_ and returns early, leaving
 * later members at their defaults. Method calls and property reads reach the stored callbacks
 * through the vtable, on the loop's thread. The destructor stops that loop through an idle source,
 * joins the thread, then unregisters the object and closes the connection.
 */
#include "bus_service.h"

namespace norvale::test {

namespace {

constexpr guint32 kPrimaryOwner = 1;  // RequestName's reply when the name is ours

// Prefers GLib's message when the failing call filled the slot, else the caller's fixed text.
std::string message_of(const glib::ErrorSlot& error, const char* fallback) {
  return error ? error.message() : fallback;
}

}  // namespace

BusService::BusService(const char* bus_name, const char* object_path, const char* interface_xml,
                       MethodCall on_call, PropertyRead on_property)
    : on_call_(std::move(on_call)), on_property_(std::move(on_property)) {
  const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) {
    error_ = "no DBUS_SESSION_BUS_ADDRESS";
    return;
  }
  glib::ErrorSlot error;
  // Only node_->interfaces[0] is registered below, so just the first interface in the XML is
  // served.
  node_.reset(g_dbus_node_info_new_for_xml(interface_xml, error.out()));
  if (node_ == nullptr) {
    error_ = message_of(error, "bad interface XML");
    return;
  }
  // Calls to an object are dispatched in the context that was the thread's
  // default when it was registered: ours.
  g_main_context_push_thread_default(context_.get());
  connection_ = glib::Object<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  if (connection_) {
    // The bus of a test ends before the test does.
    g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          static_cast<BusService*>(self)->on_call_(sender, method, parameters, invocation);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError** error,
           gpointer self) -> GVariant* {
          auto* service = static_cast<BusService*>(self);
          // A missing callback and a null value both answer with UnknownProperty naming the
          // property.
          GVariant* value = service->on_property_ ? service->on_property_(property) : nullptr;
          if (value == nullptr)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "%s", property);
          return value;
        },
        nullptr,
        {}};
    // Each callback gets this as its user data, so the service must stay at one address while
    // registered, which the deleted copy keeps.
    registration_ = g_dbus_connection_register_object(connection_.get(), object_path, node_->interfaces[0],
                                                      &vtable, this, nullptr, error.out());
  }
  g_main_context_pop_thread_default(context_.get());
  // One message covers a failed connection and a failed registration; error holds whichever call
  // set it.
  if (!connection_ || registration_ == 0) {
    error_ = message_of(error, "cannot serve the object");
    return;
  }

  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_.get());
    g_main_loop_run(loop_.get());
    g_main_context_pop_thread_default(context_.get());
  });

  // Sent only once the loop runs, so a call that arrives the moment the name is owned is
  // dispatched at once; call_sync blocks this thread, not the loop.
  glib::Owned<GVariant> reply(g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", bus_name, 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
  if (reply == nullptr) {
    error_ = message_of(error, "RequestName failed");
    return;
  }
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  // With DO_NOT_QUEUE any reply but primary owner means another connection holds the name, and the
  // object stays registered without it.
  if (answer != kPrimaryOwner) error_ = std::string("the name is taken: ") + bus_name;
}

BusService::~BusService() {
  if (thread_.joinable()) {
    // A source, so the quit reaches the loop even before it runs.
    glib::Owned<GSource> quit(g_idle_source_new());
    g_source_set_callback(
        quit.get(),
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_.get(), nullptr);
    g_source_attach(quit.get(), context_.get());
    // After the join no callback can be running, so the callbacks and their captured state may go
    // once this returns.
    thread_.join();
  }
  if (connection_) {
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_.get(), registration_);
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }
}

}  // namespace norvale::test
