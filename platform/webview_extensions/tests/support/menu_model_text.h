// A GMenu model written out as indented text, one entry a line, so tests can
// compare whole menus: "Title -> app.action('target') <Control>x", "---"
// between sections, children indented by two blanks.
#pragma once

#include <gio/gio.h>

#include <string>

#include "norvale/glib/handles.h"

namespace norvale::webview_extensions::test {

inline void append_menu_text(GMenuModel* model, int depth, std::string& out, bool& need_separator) {
  const int count = g_menu_model_get_n_items(model);
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  for (int i = 0; i < count; ++i) {
    if (auto section =
            glib::Object<GMenuModel>::adopt(g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION))) {
      if (need_separator) out += indent + "---\n";
      bool inner = false;
      append_menu_text(section.get(), depth, out, inner);
      need_separator = true;
      continue;
    }
    // A text attribute of the item, when it has one.
    auto text = [&](const char* attribute) {
      gchar* raw = nullptr;
      g_menu_model_get_item_attribute(model, i, attribute, "s", &raw);
      return glib::Owned<gchar>(raw);
    };
    std::string line = indent;
    if (auto label = text(G_MENU_ATTRIBUTE_LABEL)) line += label.get();
    if (auto action = text(G_MENU_ATTRIBUTE_ACTION)) {
      glib::Owned<GVariant> target(
          g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr));
      glib::Owned<gchar> detailed(g_action_print_detailed_name(action.get(), target.get()));
      line += std::string(" -> ") + detailed.get();
    }
    if (auto accel = text("accel")) line += std::string(" ") + accel.get();
    if (auto submenu_action = text("submenu-action")) line += std::string(" [") + submenu_action.get() + "]";
    out += line + "\n";
    if (auto submenu =
            glib::Object<GMenuModel>::adopt(g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU))) {
      bool inner = false;
      append_menu_text(submenu.get(), depth + 1, out, inner);
    }
  }
}

inline std::string menu_text(GMenuModel* model) {
  std::string out;
  bool need_separator = false;
  append_menu_text(model, 0, out, need_separator);
  return out;
}

}  // namespace norvale::webview_extensions::test
