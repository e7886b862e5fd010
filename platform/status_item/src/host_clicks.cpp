#include "host_clicks.h"

#include <gio/gio.h>

#include "glib_handles.h"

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

std::vector<MouseEvent> HostClicks::context_menu(int x, int y) {
  return click(MouseButton::Right, x, y);
}

std::vector<MouseEvent> HostClicks::secondary_activate(int x, int y) {
  return click(MouseButton::Middle, x, y);
}

std::chrono::milliseconds desktop_double_click_time() {
  constexpr std::chrono::milliseconds gtk_default{400};
  constexpr const char* schema_id = "org.gnome.desktop.peripherals.mouse";
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return gtk_default;
  // Creating GSettings for a schema that is not installed aborts, so look first.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schema_id, TRUE);
  if (!schema) return gtk_default;
  bool has_key = g_settings_schema_has_key(schema, "double-click");
  g_settings_schema_unref(schema);
  if (!has_key) return gtk_default;
  auto settings = glib::ObjectRef<GSettings>::adopt(g_settings_new(schema_id));
  int value = g_settings_get_int(settings.get(), "double-click");
  return value > 0 ? std::chrono::milliseconds(value) : gtk_default;
}

}  // namespace norvale::status_item
