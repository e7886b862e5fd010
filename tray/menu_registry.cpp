/*
 * Turns processed menu items into native menu objects and records each one in the registry's maps.
 * build_menu_items walks a list depth first: each item is made native, appended to the root or to
 * its parent submenu, entered in `entries` with its parent id and depth, and, when it is a
 * submenu, stored in `submenus` and then filled from its own items one level deeper.
 * MenuRegistry::append_to later finds a parent through `submenus` alone, and check_state reads a
 * check item back from `entries`.
 */
#include "menu_registry.h"

namespace norvale::tray {

// Each alternative of the variant binds as a MenuElement, so the visitor hands back the held
// object through its base; the reference is valid only as long as `kind` is.
const native_menu::MenuElement& element_of(const MenuItemKind& kind) {
  return std::visit([](const auto& item) -> const native_menu::MenuElement& { return item; }, kind);
}

std::string max_depth_error() {
  return "max nesting depth of " + std::to_string(kMaxMenuDepth) + " exceeded";
}

std::optional<bool> MenuRegistry::check_state(std::string_view id) const {
  // The maps are keyed by std::string with the default hash, so the view is copied into a string
  // for the lookup.
  auto found = entries.find(std::string(id));
  if (found == entries.end()) return std::nullopt;
  if (const auto* check = std::get_if<native_menu::CheckMenuItem>(&found->second.kind)) {
    return check->is_checked();
  }
  return std::nullopt;
}

// With no parent the item goes to the root menu; an id found only in `entries`, such as a plain
// item's, fails with the same message as an unknown id.
Status MenuRegistry::append_to(const MenuItemKind& item, const std::optional<std::string>& parent_id) {
  if (!parent_id) return menu.append(element_of(item));
  auto parent = submenus.find(*parent_id);
  if (parent == submenus.end()) {
    return Error{"'" + *parent_id + "' is not a submenu or does not exist"};
  }
  return parent->second.append(element_of(item));
}

namespace {

// A missing title becomes empty, and a separator drops id, title and flags; an unknown type gives
// none, which build_menu_items turns into an error naming the type.
std::optional<MenuItemKind> make_native(const ProcessedMenuItem& item) {
  std::string title = item.title.value_or("");
  if (item.item_type == "item") {
    return native_menu::MenuItem(item.id, std::move(title), item.enabled);
  }
  if (item.item_type == "check") {
    return native_menu::CheckMenuItem(item.id, std::move(title), item.enabled, item.checked);
  }
  if (item.item_type == "submenu") {
    return native_menu::Submenu(item.id, std::move(title), item.enabled);
  }
  if (item.item_type == "separator") return native_menu::Separator();
  return std::nullopt;
}

Status append_built_item(const MenuItemKind& kind, const native_menu::Menu& root,
                         const std::optional<MenuParent>& parent) {
  if (parent) return parent->submenu.append(element_of(kind));
  return root.append(element_of(kind));
}

}  // namespace

// Depth is checked before anything at this level is built. Example: a submenu at depth 5 always
// recurses with depth 6, even with no items, and that call fails at once, while plain items at
// depth 5 are built.
Status build_menu_items(std::vector<ProcessedMenuItem> items, const native_menu::Menu& root,
                        const std::optional<MenuParent>& parent, MenuEntries& entries, Submenus& submenus,
                        std::size_t depth) {
  if (depth > kMaxMenuDepth) return Error{max_depth_error()};
  std::optional<std::string> parent_id;
  if (parent) parent_id = parent->id;
  for (auto& item : items) {
    std::optional<MenuItemKind> kind = make_native(item);
    if (!kind) return Error{"unknown menu item type '" + item.item_type + "'"};
    // Appending comes before registering, so an item the native menu refuses is never entered in
    // either map.
    if (auto appended = append_built_item(*kind, root, parent); !appended) return appended;
    const auto* submenu = std::get_if<native_menu::Submenu>(&*kind);
    std::optional<MenuParent> child_parent;
    if (submenu) {
      // A repeated id replaces the earlier map entry, while both native items stay appended in the
      // menu.
      submenus.insert_or_assign(item.id, *submenu);
      child_parent = MenuParent{item.id, *submenu};
    }
    // The copies above are taken first because `submenu` points into `*kind`, which is moved into
    // the entry here.
    entries.insert_or_assign(item.id, MenuEntry{std::move(*kind), parent_id, depth});
    if (child_parent) {
      // The children get this submenu's id as their parent_id and a depth one greater.
      if (auto built =
              build_menu_items(std::move(item.items), root, child_parent, entries, submenus, depth + 1);
          !built) {
        return built;
      }
    }
  }
  return {};
}

// The order follows the unordered_map, not the order in which items were appended.
std::vector<std::string> top_level_ids(const MenuEntries& entries) {
  std::vector<std::string> ids;
  for (const auto& [id, entry] : entries) {
    if (!entry.parent_id) ids.push_back(id);
  }
  return ids;
}

}  // namespace norvale::tray
