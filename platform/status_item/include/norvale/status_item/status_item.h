// The status-bar icon: a StatusNotifierItem on the session bus with its menu
// exported over com.canonical.dbusmenu, and the process-wide queue of mouse
// events on the icon.
//
// A StatusItem belongs to the main thread, whose GLib main context must run
// for the icon to answer the bus. `mouse_events()` may be read on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "norvale/common/result.h"
#include "norvale/common/rgba_icon.h"
#include "norvale/event_loop/channel.h"
#include "norvale/native_menu/native_menu.h"

namespace norvale::status_item {

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct Position {
  double x = 0;
  double y = 0;
};

struct Rect {
  Position position;
  double width = 0;
  double height = 0;
};

struct MouseEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;  // Click and DoubleClick
  ButtonState state = ButtonState::Up;     // Click only
  std::string id;                          // the status item's id
  Position position;                       // where the host says the pointer was
  Rect rect;                               // unknown over D-Bus: all zero
};

// The process-wide queue of mouse events. Over D-Bus a host reports clicks, not
// presses: Activate becomes a left click (down, then up), ContextMenu a right
// click, SecondaryActivate a middle click; a second Activate within the
// desktop's double-click time adds a double click.
event_loop::Channel<MouseEvent>& mouse_events();

struct StatusItemAttributes {
  native_menu::Menu menu;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::optional<RgbaIcon> icon;
  std::string id = "norvale-tray";
};

// Signals sent on the bus so far, for measurements.
struct SignalCounts {
  std::uint64_t layout_updated = 0;
  std::uint64_t items_properties_updated = 0;
  std::uint64_t item_signals = 0;  // NewIcon, NewToolTip, NewTitle, XAyatanaNewLabel
};

class StatusItem {
 public:
  // Fails only when the session bus cannot be reached. Without a
  // StatusNotifierWatcher the item waits and registers once one appears (and
  // can take it), again whenever the watcher restarts, and when a host
  // registers with a watcher that had refused the item.
  static Result<std::unique_ptr<StatusItem>> build(StatusItemAttributes attributes);
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  // The icon's buffer is taken over without a copy. Refused when the buffer
  // does not hold exactly width × height RGBA pixels.
  Status set_icon(std::optional<RgbaIcon> icon);
  Status set_tooltip(const std::optional<std::string>& tooltip);
  // The text shown beside the icon by hosts that show one.
  void set_title(std::optional<std::string> title);
  void set_menu(native_menu::Menu menu);

  // Sends the signals still waiting for the end of this pass of the main loop
  // and flushes the bus connection; for the last moments of the process.
  void flush();

  // The bus name the item is registered under.
  const std::string& bus_name() const;
  SignalCounts signal_counts() const;

  struct Impl;

 private:
  explicit StatusItem(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace norvale::status_item
