// A status-bar host of our own for tests: it can own the
// org.kde.StatusNotifierWatcher name, records the items that register, reads an
// item's properties and its com.canonical.dbusmenu layout, sends menu events,
// clicks the icon and counts the item's signals.
//
// It connects to the session bus named by DBUS_SESSION_BUS_ADDRESS when it is
// constructed (create the GuiSession first) and runs its own GLib context on a
// thread of its own, so test code may block while it works.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale::test {

struct HostMenuNode {
  std::int32_t id = 0;
  // Property values in GVariant text form: "'Open'", "true", "1", "'checkmark'".
  std::map<std::string, std::string> properties;
  std::vector<HostMenuNode> children;

  std::string property(const std::string& name) const {
    auto found = properties.find(name);
    return found == properties.end() ? std::string() : found->second;
  }
};

struct HostPixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;
};

class TrayHost {
 public:
  TrayHost();
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  bool ok() const;
  const std::string& error() const;

  // Owns the watcher name and answers RegisterStatusNotifierItem; stop gives
  // the name up again, as a watcher that exits does. With `exported` false the
  // name is taken first and the object left out, as a watcher does for a
  // moment: calls are refused with UnknownObject until export_watcher().
  bool start_watcher(bool exported = true);
  void export_watcher();
  void stop_watcher();
  // Refuses the next `count` registrations with the D-Bus error `name`.
  void refuse_registrations(std::size_t count, const std::string& name);
  // Emits StatusNotifierHostRegistered, as a watcher does when a host registers.
  void announce_host();
  // Every RegisterStatusNotifierItem that reached the watcher, refused ones
  // included.
  std::size_t registration_attempts() const;

  // Registrations received so far, and waiting for the n-th one. The item's
  // bus name, as the item's service argument named it.
  std::size_t registrations() const;
  std::optional<std::string> wait_for_registration(std::size_t count, std::chrono::milliseconds timeout);
  // Talks to this bus name from now on (set by each registration).
  void use_item(const std::string& bus_name);

  // org.kde.StatusNotifierItem properties in GVariant text form.
  std::optional<std::string> property(const std::string& name);
  std::optional<std::vector<HostPixmap>> icon_pixmaps();
  // The menu's layout from the root, all levels, every property.
  std::optional<HostMenuNode> layout(std::uint32_t* revision = nullptr);
  std::optional<std::string> menu_property(std::int32_t id, const std::string& name);

  bool menu_event(std::int32_t id, const std::string& event_id = "clicked");
  // EventGroup; answers the ids the item did not know.
  std::optional<std::vector<std::int32_t>> menu_event_group(const std::vector<std::int32_t>& ids);
  bool about_to_show(std::int32_t id);
  bool activate(int x = 10, int y = 10);
  bool context_menu(int x = 10, int y = 10);
  bool secondary_activate(int x = 10, int y = 10);

  // Signals the item has sent (LayoutUpdated, ItemsPropertiesUpdated, NewIcon,
  // NewToolTip, NewTitle, XAyatanaNewLabel ...).
  std::size_t signal_count(const std::string& member) const;
  bool wait_for_signal(const std::string& member, std::size_t count, std::chrono::milliseconds timeout);
  // Arguments of the last signal of that name, in GVariant text form.
  std::string last_signal_arguments(const std::string& member) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The id of the first entry of `node` (depth first) whose label is `label`,
// or -1.
std::int32_t find_menu_id(const HostMenuNode& node, const std::string& label);

}  // namespace norvale::test
