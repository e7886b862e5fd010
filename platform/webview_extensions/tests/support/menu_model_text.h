// A GMenu model written out as indented text, one entry a line, so tests can
// compare whole menus: "Title -> app.action('target') <Control>x", "---"
// between sections, children indented by two blanks.
#pragma once

#include <gio/gio.h>

#include <string>

namespace norvale::webview::test {

inline void append_menu_text(GMenuModel* model, int depth, std::string& out, bool& need_separator) {
  const int count = g_menu_model_get_n_items(model);
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  for (int i = 0; i < count; ++i) {
    if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
      if (need_separator) out += indent + "---\n";
      bool inner = false;
      append_menu_text(section, depth, out, inner);
      need_separator = true;
      g_object_unref(section);
      continue;
    }
    std::string line = indent;
    gchar* label = nullptr;
    if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
      line += label;
      g_free(label);
    }
    gchar* action = nullptr;
    if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action)) {
      GVariant* target = g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr);
      gchar* detailed = g_action_print_detailed_name(action, target);
      line += std::string(" -> ") + detailed;
      g_free(detailed);
      if (target) g_variant_unref(target);
      g_free(action);
    }
    gchar* accel = nullptr;
    if (g_menu_model_get_item_attribute(model, i, "accel", "s", &accel)) {
      line += std::string(" ") + accel;
      g_free(accel);
    }
    gchar* submenu_action = nullptr;
    if (g_menu_model_get_item_attribute(model, i, "submenu-action", "s", &submenu_action)) {
      line += std::string(" [") + submenu_action + "]";
      g_free(submenu_action);
    }
    out += line + "\n";
    if (GMenuModel* submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
      bool inner = false;
      append_menu_text(submenu, depth + 1, out, inner);
      g_object_unref(submenu);
    }
  }
}

inline std::string menu_text(GMenuModel* model) {
  std::string out;
  bool need_separator = false;
  append_menu_text(model, 0, out, need_separator);
  return out;
}

}  // namespace norvale::webview::test
