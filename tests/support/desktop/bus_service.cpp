#include "bus_service.h"

namespace norvale::test {

namespace {

constexpr guint32 kPrimaryOwner = 1;  // RequestName's reply when the name is ours

std::string take_message(GError* error, const char* fallback) {
  std::string text = error != nullptr ? error->message : fallback;
  g_clear_error(&error);
  return text;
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
  GError* error = nullptr;
  node_ = g_dbus_node_info_new_for_xml(interface_xml, &error);
  if (node_ == nullptr) {
    error_ = take_message(error, "bad interface XML");
    return;
  }
  // Calls to an object are dispatched in the context that was the thread's
  // default when it was registered: ours.
  g_main_context_push_thread_default(context_);
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection_ != nullptr) {
    // The bus of a test ends before the test does.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          static_cast<BusService*>(self)->on_call_(sender, method, parameters, invocation);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError** error,
           gpointer self) -> GVariant* {
          auto* service = static_cast<BusService*>(self);
          GVariant* value = service->on_property_ ? service->on_property_(property) : nullptr;
          if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "%s", property);
          return value;
        },
        nullptr,
        {}};
    registration_ = g_dbus_connection_register_object(connection_, object_path, node_->interfaces[0], &vtable,
                                                      this, nullptr, &error);
  }
  g_main_context_pop_thread_default(context_);
  if (connection_ == nullptr || registration_ == 0) {
    error_ = take_message(error, "cannot serve the object");
    return;
  }

  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });

  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name, 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    error_ = take_message(error, "RequestName failed");
    return;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  if (answer != kPrimaryOwner) error_ = std::string("the name is taken: ") + bus_name;
}

BusService::~BusService() {
  if (thread_.joinable()) {
    // A source, so the quit reaches the loop even before it runs.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
  }
  if (connection_ != nullptr) {
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (node_ != nullptr) g_dbus_node_info_unref(node_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

}  // namespace norvale::test
