/*
 * Turns a Menu description into a GMenu model and records the shortcut each bound item carries. A
 * Builder walks the entries recursively. Plain items become entries for the shared item action
 * with their id as target, submenus recurse, predefined roles get their own app action, and
 * separators close the current section. Shortcuts build up in the one Builder across every nesting
 * level, and build_menu_model returns them with the model.
 */
#include "gtk_menu_model.h"

namespace norvale::webview_extensions::detail {
namespace {

struct Builder {
  std::vector<Shortcut> shortcuts;

  // Sets the "accel" attribute so the menu shows the key, and records the same pair for binding.
  void add_shortcut(GMenuItem* item, std::string detailed_action, const Accelerator& accelerator) {
    std::string accel = accelerator.gtk_accelerator();
    g_menu_item_set_attribute(item, "accel", "s", accel.c_str());
    shortcuts.push_back({std::move(detailed_action), std::move(accel)});
  }

  glib::Object<GMenu> build(const std::vector<MenuEntry>& entries) {
    auto menu = glib::Object<GMenu>::adopt(g_menu_new());
    auto section = glib::Object<GMenu>::adopt(g_menu_new());
    // An empty section is never appended, so a separator at either end, or two in a row, adds no
    // empty section.
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
      }
    };
    for (const auto& entry : entries) {
      if (const auto* item = std::get_if<MenuItem>(&entry.value)) {
        auto native = glib::Object<GMenuItem>::adopt(
            g_menu_item_new(gtk_menu_label(menu_display_title(item->title)).c_str(), nullptr));
        // A disabled item points at the disabled action, so GTK shows it insensitive.
        std::string action = std::string("app.") + (item->enabled ? kItemAction : kDisabledItemAction);
        // The new string variant is floating, and setting the target takes it over.
        g_menu_item_set_action_and_target_value(native.get(), action.c_str(),
                                                g_variant_new_string(item->id.c_str()));
        if (item->accelerator) {
          // An accelerator that does not parse is dropped without notice; the item itself is still
          // added.
          if (auto accelerator = parse_accelerator(*item->accelerator)) {
            // The target is only printed, never taken over.
            glib::Owned<GVariant> target = glib::sink(g_variant_new_string(item->id.c_str()));
            // For example "app.nv-item('nv:2')", the same form the shortcut is bound under.
            glib::Owned<gchar> detailed(g_action_print_detailed_name(action.c_str(), target.get()));
            // A disabled item gets neither the "accel" attribute nor a shortcut.
            if (item->enabled) add_shortcut(native.get(), detailed.get(), *accelerator);
          }
        }
        g_menu_append_item(section.get(), native.get());
      } else if (const auto* submenu = std::get_if<Submenu>(&entry.value)) {
        // Children are built by the same Builder, so their shortcuts join one list.
        glib::Object<GMenu> children = build(submenu->entries);
        auto native = glib::Object<GMenuItem>::adopt(g_menu_item_new_submenu(
            gtk_menu_label(menu_display_title(submenu->title)).c_str(), G_MENU_MODEL(children.get())));
        // A disabled submenu is given a disabled submenu-action, so GTK shows it insensitive.
        if (!submenu->enabled) {
          std::string action = std::string("app.") + kDisabledSubmenuAction;
          g_menu_item_set_attribute(native.get(), "submenu-action", "s", action.c_str());
        }
        g_menu_append_item(section.get(), native.get());
      } else {
        const auto& predefined = std::get<PredefinedItem>(entry.value);
        // A separator starts a fresh section after closing the current one; it adds no item of its
        // own.
        if (predefined.role == PredefinedRole::separator) {
          close_section();
          section = glib::Object<GMenu>::adopt(g_menu_new());
          continue;
        }
        std::string action = std::string("app.") + role_action_name(predefined.role);
        auto native = glib::Object<GMenuItem>::adopt(
            g_menu_item_new(gtk_menu_label(predefined_display_title(predefined)).c_str(), action.c_str()));
        // A role's standard accelerator is bound with no check of an enabled flag.
        if (auto accelerator = standard_accelerator(predefined.role)) {
          add_shortcut(native.get(), action, *accelerator);
        }
        g_menu_append_item(section.get(), native.get());
      }
    }
    // Closes the last section, including one with no separator before the end.
    close_section();
    return menu;
  }
};

}  // namespace

const char* role_action_name(PredefinedRole role) {
  switch (role) {
    case PredefinedRole::cut: return "nv-cut";
    case PredefinedRole::copy: return "nv-copy";
    case PredefinedRole::paste: return "nv-paste";
    case PredefinedRole::select_all: return "nv-select-all";
    case PredefinedRole::undo: return "nv-undo";
    case PredefinedRole::redo: return "nv-redo";
    case PredefinedRole::hide: return "nv-hide";
    case PredefinedRole::hide_others: return "nv-hide-others";
    case PredefinedRole::show_all: return "nv-show-all";
    case PredefinedRole::quit: return "nv-quit";
    case PredefinedRole::separator: return nullptr;
  }
  return nullptr;
}

// For example "Save_As" becomes "Save__As".
std::string gtk_menu_label(std::string_view shown_title) {
  std::string label;
  label.reserve(shown_title.size());
  for (char c : shown_title) {
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

BuiltMenu build_menu_model(const Menu& menu) {
  Builder builder;
  glib::Object<GMenu> model = builder.build(menu.entries);
  return BuiltMenu{std::move(model), std::move(builder.shortcuts)};
}

}  // namespace norvale::webview_extensions::detail
