// A menu description as a GMenu model for the GtkApplication, and the
// shortcuts its items bind. Needs no display.
//
// GAction names cannot hold ":", so items are not actions of their own: every
// plain item activates the one action kItemAction with its id as the target.
// Separators become the boundaries of GMenu sections.
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>
#include <vector>

#include "norvale/glib/handles.h"
#include "norvale/webview_extensions/menu.h"

namespace norvale::webview_extensions::detail {

inline constexpr const char* kItemAction = "nv-item";
// Disabled entries point at disabled actions, which GTK shows insensitive.
inline constexpr const char* kDisabledItemAction = "nv-item-disabled";
inline constexpr const char* kDisabledSubmenuAction = "nv-submenu-disabled";

inline constexpr PredefinedRole kActingRoles[] = {
    PredefinedRole::cut,      PredefinedRole::copy, PredefinedRole::paste, PredefinedRole::select_all,
    PredefinedRole::undo,     PredefinedRole::redo, PredefinedRole::hide,  PredefinedRole::hide_others,
    PredefinedRole::show_all, PredefinedRole::quit,
};

// "nv-copy", "nv-select-all", ...; null for the separator.
const char* role_action_name(PredefinedRole role);

// The label GTK is given: the shown title, with "_" doubled because GTK reads
// a single one as a mnemonic mark.
std::string gtk_menu_label(std::string_view shown_title);

struct Shortcut {
  std::string detailed_action;  // "app.nv-item('nv:2')", "app.nv-copy"
  std::string accelerator;      // "<Control>comma"
};

struct BuiltMenu {
  glib::Object<GMenu> model;
  std::vector<Shortcut> shortcuts;
};

BuiltMenu build_menu_model(const Menu& menu);

}  // namespace norvale::webview_extensions::detail
