// Turns the clicks a status-bar host reports over D-Bus into mouse events.
//
// Hosts report whole clicks (Activate, ContextMenu, SecondaryActivate), never
// presses, and have no double-click method: a double click arrives as two or
// more Activate calls in quick succession.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "norvale/status_item/status_item.h"

namespace norvale::status_item {

class HostClicks {
 public:
  using Clock = std::chrono::steady_clock;

  HostClicks(std::string item_id, std::chrono::milliseconds double_click_time)
      : item_id_(std::move(item_id)), double_click_time_(double_click_time) {}

  std::vector<MouseEvent> activate(int x, int y, Clock::time_point now);
  std::vector<MouseEvent> context_menu(int x, int y);
  std::vector<MouseEvent> secondary_activate(int x, int y);

 private:
  std::vector<MouseEvent> click(MouseButton button, int x, int y) const;

  std::string item_id_;
  std::chrono::milliseconds double_click_time_;
  std::optional<Clock::time_point> last_activate_;
};

// The desktop's double-click time: gtk-double-click-time from GTK's
// settings.ini when it is set there, else GTK's default of 400 ms.
std::chrono::milliseconds desktop_double_click_time();

}  // namespace norvale::status_item
