#include "watcher_registration.h"

#include <array>
#include <chrono>

namespace norvale::status_item {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Waits before each new try after a refusal of a watcher not ready yet: about
// three seconds in all, well beyond the moment a watcher takes between its
// name and its object.
constexpr std::array<std::chrono::milliseconds, 7> kRetryDelays = {
    std::chrono::milliseconds(25),  std::chrono::milliseconds(50),  std::chrono::milliseconds(100),
    std::chrono::milliseconds(200), std::chrono::milliseconds(400), std::chrono::milliseconds(800),
    std::chrono::milliseconds(1600)};

// Refusals of a watcher that owns its name but does not answer on its object
// yet.
bool not_ready_yet(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

}  // namespace

WatcherRegistration::WatcherRegistration(GDBusConnection* connection, std::string item_name)
    : connection_(connection), item_name_(std::move(item_name)) {
  // Before the name watch, so that an announcement just after the first
  // appearance is heard.
  host_subscription_ = g_dbus_connection_signal_subscribe(
      connection_, nullptr, kWatcherName, "StatusNotifierHostRegistered", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant*,
         gpointer data) { static_cast<WatcherRegistration*>(data)->host_registered(sender); },
      this, nullptr);
  watch_id_ = g_bus_watch_name_on_connection(
      connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
        static_cast<WatcherRegistration*>(data)->appeared(owner);
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        static_cast<WatcherRegistration*>(data)->vanished();
      },
      this, nullptr);
}

WatcherRegistration::~WatcherRegistration() {
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (host_subscription_) g_dbus_connection_signal_unsubscribe(connection_, host_subscription_);
  if (call_) g_cancellable_cancel(call_.get());
}

void WatcherRegistration::appeared(const gchar* owner) {
  // A new owner is a new watcher with an empty list, even when no vanishing
  // was reported in between.
  if (owner_ == owner) return;
  vanished();
  owner_ = owner;
  send();
}

void WatcherRegistration::vanished() {
  if (call_) g_cancellable_cancel(call_.get());
  call_.reset();
  retry_.cancel();
  retries_ = 0;
  owner_.clear();
  state_ = State::NoWatcher;
}

void WatcherRegistration::host_registered(const gchar* sender) {
  if (owner_.empty() || owner_ != sender) return;
  if (state_ == State::Retrying || state_ == State::Refused) {
    retry_.cancel();
    send();
  }
}

void WatcherRegistration::send() {
  state_ = State::Calling;
  call_ = glib::Object<GCancellable>::adopt(g_cancellable_new());
  g_dbus_connection_call(
      connection_, owner_.c_str(), kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", item_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, call_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        glib::ErrorSlot error;
        glib::Owned<GVariant> reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        // Cancelled: the watcher went, or this object did; `data` may be gone.
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        static_cast<WatcherRegistration*>(data)->answered(error.get());
      },
      this);
}

void WatcherRegistration::answered(const GError* error) {
  call_.reset();
  if (!error) {
    state_ = State::Registered;
    return;
  }
  if (not_ready_yet(error) && retries_ < kRetryDelays.size()) {
    state_ = State::Retrying;
    retry_.run_after(kRetryDelays[retries_++]);
    return;
  }
  state_ = State::Refused;
}

}  // namespace norvale::status_item
