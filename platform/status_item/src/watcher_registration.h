// The item's registration with org.kde.StatusNotifierWatcher: whenever a
// watcher can take it, and once per watcher.
//
// A watcher keeps a list of items and forgets it when it restarts, so every
// appearance of the watcher's name is answered with a registration. A watcher
// may take its name a moment before it exports its object and refuse the first
// call with UnknownObject: such a refusal is tried again a few times, soon. A
// watcher announces each host that registers with it (StatusNotifierHostRegistered):
// an item not yet on its list then registers. One watcher is never told twice,
// so no host shows the icon twice.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "norvale/glib/handles.h"
#include "norvale/glib/once.h"

namespace norvale::status_item {

class WatcherRegistration {
 public:
  // Starts watching for the watcher at once; `item_name` is what the watcher
  // is told (the item's unique bus name).
  WatcherRegistration(GDBusConnection* connection, std::string item_name);
  ~WatcherRegistration();
  WatcherRegistration(const WatcherRegistration&) = delete;
  WatcherRegistration& operator=(const WatcherRegistration&) = delete;

 private:
  enum class State {
    NoWatcher,   // no owner of the watcher's name
    Calling,     // a registration is on its way to the current owner
    Retrying,    // the owner refused as one not ready yet; asked again soon
    Registered,  // the current owner has the item on its list
    Refused,     // the owner refused; waiting for a host or the next owner
  };

  void appeared(const gchar* owner);
  void vanished();
  void host_registered(const gchar* sender);
  void send();
  void answered(const GError* error);

  GDBusConnection* connection_;
  std::string item_name_;
  std::string owner_;  // the watcher's unique name, empty while there is none
  State state_ = State::NoWatcher;
  std::size_t retries_ = 0;  // since the last appearance
  // The call in flight; cancelled when its watcher goes, so a late answer
  // never speaks for the next one.
  glib::Object<GCancellable> call_;
  glib::Once retry_{[this] { send(); }};
  guint watch_id_ = 0;
  guint host_subscription_ = 0;
};

}  // namespace norvale::status_item
