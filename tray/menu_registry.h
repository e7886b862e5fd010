// MenuRegistry: every menu item a command created, keyed by the id the core
// chose, beside the native menu tree; and the builder of whole menus.
//
// Main thread only: the registry and every native object it holds belong to it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "command_validation.h"
#include "norvale/common/result.h"
#include "norvale/native_menu/native_menu.h"

namespace norvale::tray {

// Items may stand at depths 0 to 5; a submenu at depth 5 could hold nothing.
inline constexpr std::size_t kMaxMenuDepth = 5;

// The native object of an entry, by kind: plain item, check item, submenu,
// separator.
using MenuItemKind = std::variant<native_menu::MenuItem, native_menu::CheckMenuItem, native_menu::Submenu,
                                  native_menu::Separator>;

const native_menu::MenuElement& element_of(const MenuItemKind& kind);

struct MenuEntry {
  MenuItemKind kind;
  std::optional<std::string> parent_id;  // none for items of the root menu
  std::size_t depth = 0;                 // 0 for the root menu's items
};

using MenuEntries = std::unordered_map<std::string, MenuEntry>;
using Submenus = std::unordered_map<std::string, native_menu::Submenu>;

struct MenuRegistry {
  MenuEntries entries;
  Submenus submenus;
  native_menu::Menu menu;  // the root menu the tray icon shows

  // Both maps empty around `root`.
  explicit MenuRegistry(native_menu::Menu root) : menu(std::move(root)) {}

  // The check item's current state; none for every other kind and unknown ids.
  std::optional<bool> check_state(std::string_view id) const;

  // Appends a new item to the root menu, or to the submenu registered under
  // `parent_id`. Changes the native tree, never the maps.
  Status append_to(const MenuItemKind& item, const std::optional<std::string>& parent_id);
};

// The submenu a list of items is built into.
struct MenuParent {
  std::string id;
  native_menu::Submenu submenu;
};

// Builds `items` into `root` (or into `parent`), registering each one in
// `entries` and every submenu in `submenus`. What was built before a failure
// stays; the caller decides what to do with a half-built result.
Status build_menu_items(std::vector<ProcessedMenuItem> items, const native_menu::Menu& root,
                        const std::optional<MenuParent>& parent, MenuEntries& entries, Submenus& submenus,
                        std::size_t depth);

// Ids of the entries without a parent, in the map's order.
std::vector<std::string> top_level_ids(const MenuEntries& entries);

// "max nesting depth of 5 exceeded"
std::string max_depth_error();

}  // namespace norvale::tray
