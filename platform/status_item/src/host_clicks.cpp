#include "host_clicks.h"

#include <glib.h>

#include "norvale/glib/handles.h"

namespace norvale::status_item {

std::vector<MouseEvent> HostClicks::click(MouseButton button, int x, int y) const {
  MouseEvent down;
  down.kind = MouseEvent::Kind::Click;
  down.button = button;
  down.state = ButtonState::Down;
  down.id = item_id_;
  down.position = {static_cast<double>(x), static_cast<double>(y)};
  MouseEvent up = down;
  up.state = ButtonState::Up;
  return {down, up};
}

std::vector<MouseEvent> HostClicks::activate(int x, int y, Clock::time_point now) {
  auto events = click(MouseButton::Left, x, y);
  if (last_activate_ && now - *last_activate_ <= double_click_time_) {
    MouseEvent twice = events.back();
    twice.kind = MouseEvent::Kind::DoubleClick;
    events.push_back(twice);
    // The click after a double click starts a new pair, so a burst of three
    // Activate calls gives one double click, not two.
    last_activate_.reset();
  } else {
    last_activate_ = now;
  }
  return events;
}

std::vector<MouseEvent> HostClicks::context_menu(int x, int y) { return click(MouseButton::Right, x, y); }

std::vector<MouseEvent> HostClicks::secondary_activate(int x, int y) {
  return click(MouseButton::Middle, x, y);
}

std::chrono::milliseconds desktop_double_click_time() {
  constexpr std::chrono::milliseconds gtk_default{400};
  // GTK's own settings file. GSettings is not asked: its dconf backend opens a
  // bus connection of its own that ends the process when the bus goes away.
  glib::Owned<gchar> path(g_build_filename(g_get_user_config_dir(), "gtk-3.0", "settings.ini", nullptr));
  glib::Owned<GKeyFile> file(g_key_file_new());
  int value = 0;
  if (g_key_file_load_from_file(file.get(), path.get(), G_KEY_FILE_NONE, nullptr)) {
    value = g_key_file_get_integer(file.get(), "Settings", "gtk-double-click-time", nullptr);
  }
  return value > 0 ? std::chrono::milliseconds(value) : gtk_default;
}

}  // namespace norvale::status_item
