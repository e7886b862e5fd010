// Description of a native application menu: plain items, submenus, separators
// and the predefined items that act by themselves.
//
// Titles follow the mnemonic rule of menu titles: a single "&" is removed and
// "&&" shows one "&"; every other character, "_" included, shows as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "norvale/webview_extensions/accelerator.h"

namespace norvale::webview_extensions {

enum class PredefinedRole {
  cut,
  copy,
  paste,
  select_all,
  undo,
  redo,
  hide,
  hide_others,
  show_all,
  quit,
  separator,
};

// A clickable item; a click reaches the menu-event listeners with `id`.
struct MenuItem {
  std::string id;
  std::string title;
  bool enabled = true;
  // "Mod+Mod+Key"; a text that cannot be parsed leaves the item without a shortcut.
  std::optional<std::string> accelerator;
};

struct MenuEntry;

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuEntry> entries;
};

// A standard item; without a title it shows its role's standard title.
struct PredefinedItem {
  PredefinedRole role = PredefinedRole::separator;
  std::optional<std::string> title;
};

struct MenuEntry {
  std::variant<MenuItem, Submenu, PredefinedItem> value;
};

struct Menu {
  std::vector<MenuEntry> entries;
};

inline MenuEntry separator() { return MenuEntry{PredefinedItem{PredefinedRole::separator, std::nullopt}}; }

// The title a menu shows for `title`.
std::string menu_display_title(std::string_view title);

// Standard title and shortcut of a predefined item (the separator has neither).
std::string_view standard_title(PredefinedRole role);
std::optional<Accelerator> standard_accelerator(PredefinedRole role);

// The title a predefined item shows: its own title under the mnemonic rule, or the standard one.
std::string predefined_display_title(const PredefinedItem& item);

}  // namespace norvale::webview_extensions
