/*
 * Carries out one validated command against three pieces of shared state: the menu registry
 * (entries and submenus by id, plus the root menu), the tray icon and the named state icons.
 * `process` dispatches on the command variant with `std::visit`, sending each alternative to a
 * lambda. Structural menu changes go through `add_item`, `set_menu`, `remove_item` and
 * `clear_menu`, which keep `registry.entries` and `registry.submenus` in step with the native
 * menu. Title, enabled and checked changes edit the stored menu object found by id. Each handler
 * returns `Ack`, `Quit` or an `Error` whose text is sent back.
 */
#include "command_execution.h"

#include "icon_loading.h"
#include "norvale/status_item/status_item.h"

namespace norvale::tray {

namespace {

// Merges several lambdas into one callable, so `std::visit` calls the lambda whose parameter
// matches the alternative that is held.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Deduction guide, so `Overloaded{...}` can be written without template arguments.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

using native_menu::CheckMenuItem;
using native_menu::MenuItem;
using native_menu::Separator;
using native_menu::Submenu;

using Outcome = Result<CommandOutcome>;

Error not_found(const std::string& id) { return Error{"'" + id + "' not found"}; }
Error not_a_check_item(const std::string& id) { return Error{"'" + id + "' is not a check item"}; }

// A failed decode returns the decoder's own error, while a tray failure is turned into text by
// `tray_error_text`. The icon is taken by value, so `SetState` passes a copy and the stored state
// icon stays in its map.
Outcome show_icon(RgbaIcon icon, TrayIcon& tray) {
  Result<RgbaIcon> image = bytes_to_icon(std::move(icon));
  if (!image) return image.take_error();
  if (Status set = tray.set_icon(std::move(*image)); !set) return Error{tray_error_text(set)};
  return CommandOutcome::Ack;
}

// Nothing changes when the id already exists. Depth is 0 at the root and one more than the
// parent's depth otherwise: under a parent at depth 2 the item gets depth 3. A `parent_id` missing
// from `entries` leaves depth at 0, and `append_to` decides the outcome.
Outcome add_item(const std::string& id, const std::optional<std::string>& parent_id, bool depth_limited,
                 MenuRegistry& registry, MenuItemKind kind) {
  if (registry.entries.count(id)) return Error{"id '" + id + "' already exists"};
  std::size_t depth = 0;
  if (parent_id) {
    if (auto parent = registry.entries.find(*parent_id); parent != registry.entries.end()) {
      depth = parent->second.depth + 1;
    }
  }
  // Only depths above `kMaxMenuDepth` are refused; a depth equal to it is accepted.
  if (depth_limited && depth > kMaxMenuDepth) return Error{max_depth_error()};
  // The native menu is changed first and the registry only after success, so an entry always names
  // an appended object.
  if (Status appended = registry.append_to(kind, parent_id); !appended) {
    return appended.take_error();
  }
  // The submenu is copied before `kind` is moved on the next line; the other way round it would
  // copy a moved-from value.
  if (const auto* submenu = std::get_if<Submenu>(&kind)) registry.submenus.insert_or_assign(id, *submenu);
  registry.entries.insert_or_assign(id, MenuEntry{std::move(kind), parent_id, depth});
  return CommandOutcome::Ack;
}

// The new menu and both maps are built off to the side, so a build failure leaves the registry and
// the tray as they were. On success the tray receives the menu before the registry takes it over.
Outcome set_menu(std::vector<ProcessedMenuItem> items, MenuRegistry& registry, TrayIcon& tray) {
  native_menu::Menu fresh;
  MenuEntries entries;
  Submenus submenus;
  if (Status built = build_menu_items(std::move(items), fresh, std::nullopt, entries, submenus, 0); !built) {
    return built.take_error();
  }
  tray.set_menu(fresh);
  registry.entries = std::move(entries);
  registry.submenus = std::move(submenus);
  registry.menu = std::move(fresh);
  return CommandOutcome::Ack;
}

// Childless entries only; the check scans every entry, so its cost grows with the menu size.
Outcome remove_item(const std::string& id, MenuRegistry& registry) {
  auto found = registry.entries.find(id);
  if (found == registry.entries.end()) return not_found(id);
  for (const auto& [other_id, entry] : registry.entries) {
    if (entry.parent_id == id) return Error{"'" + id + "' still has children \u2014 remove them first"};
  }
  const MenuEntry& entry = found->second;
  const native_menu::MenuElement& element = element_of(entry.kind);
  if (entry.parent_id) {
    auto parent = registry.submenus.find(*entry.parent_id);
    if (parent == registry.submenus.end()) {
      return Error{"parent submenu '" + *entry.parent_id + "' not found"};
    }
    // A child is removed from its parent's native submenu, which is looked up by the parent id.
    if (Status removed = parent->second.remove(element); !removed) return removed.take_error();
  } else {
    if (Status removed = registry.menu.remove(element); !removed) return removed.take_error();
  }
  // Erasing an id that is not a submenu does nothing.
  registry.submenus.erase(id);
  // Erased last, because `entry` and `element` refer into this map node.
  registry.entries.erase(found);
  return CommandOutcome::Ack;
}

Outcome clear_menu(MenuRegistry& registry) {
  // Taken out in one pass over the root menu: one removal each would cost the
  // menu's length each. An object that is not in the root stays where it is.
  std::vector<const native_menu::Node*> top_level;
  // Gathers the node pointer of each entry that `top_level_ids` yields.
  for (const std::string& id : top_level_ids(registry.entries)) {
    top_level.push_back(element_of(registry.entries.at(id).kind).node().get());
  }
  (void)registry.menu.remove_each(top_level);
  // Both maps are emptied whole, so entries nested under top-level submenus go too.
  registry.entries.clear();
  registry.submenus.clear();
  return CommandOutcome::Ack;
}

}  // namespace

// Each override forwards its argument unchanged to the wrapped status item.
Status StatusItemTrayIcon::set_icon(RgbaIcon image) { return item_.set_icon(std::move(image)); }
Status StatusItemTrayIcon::set_tooltip(std::string text) { return item_.set_tooltip(std::move(text)); }
void StatusItemTrayIcon::set_title(std::string text) { item_.set_title(std::move(text)); }
void StatusItemTrayIcon::set_menu(const native_menu::Menu& menu) { item_.set_menu(menu); }

std::string tray_error_text(const Status& failure) { return failure.error(); }

// `lookup` returns a pointer into `registry.entries` or null. No handler that uses it inserts into
// the map or erases from it, so the pointer stays valid while the handler runs.
Result<CommandOutcome> process(ProcessedCommand command, MenuRegistry& registry, TrayIcon& tray,
                               StateIcons& state_icons) {
  using C = ProcessedCommand;
  auto lookup = [&registry](const std::string& id) -> MenuEntry* {
    auto found = registry.entries.find(id);
    return found == registry.entries.end() ? nullptr : &found->second;
  };
  return std::visit(
      Overloaded{
          [&](C::SetIcon& c) -> Outcome { return show_icon(std::move(c.icon), tray); },
          [&](C::SetIconData& c) -> Outcome { return show_icon(std::move(c.icon), tray); },
          [&](C::SetTooltip& c) -> Outcome {
            if (Status set = tray.set_tooltip(std::move(c.title)); !set) {
              return Error{tray_error_text(set)};
            }
            return CommandOutcome::Ack;
          },
          [&](C::SetTrayTitle& c) -> Outcome {
            // Setting the title has no failure path, so it always acknowledges.
            tray.set_title(std::move(c.title));
            return CommandOutcome::Ack;
          },
          [&](C::Add& c) -> Outcome {
            // The decoded icon is not shown: the menu items carry text only.
            return add_item(c.id, c.parent_id, true, registry, MenuItem(c.id, c.title, c.enabled));
          },
          [&](C::AddCheck& c) -> Outcome {
            return add_item(c.id, c.parent_id, true, registry,
                            CheckMenuItem(c.id, c.title, c.enabled, c.checked));
          },
          [&](C::AddSubmenu& c) -> Outcome {
            return add_item(c.id, c.parent_id, true, registry, Submenu(c.id, c.title, c.enabled));
          },
          [&](C::AddSeparator& c) -> Outcome {
            // Separators skip the depth limit, so they can sit below a submenu at the deepest
            // level.
            return add_item(c.id, c.parent_id, false, registry, Separator());
          },
          [&](C::SetMenu& c) -> Outcome { return set_menu(std::move(c.items), registry, tray); },
          [&](C::Rename& c) -> Outcome {
            MenuEntry* entry = lookup(c.id);
            if (!entry) return not_found(c.id);
            // The generic lambda serves every kind but `Separator`; each of those kinds must
            // provide `set_text`.
            return std::visit(Overloaded{
                                  [](Separator&) -> Outcome { return Error{"separators have no title"}; },
                                  [&](auto& item) -> Outcome {
                                    item.set_text(std::move(c.title));
                                    return CommandOutcome::Ack;
                                  },
                              },
                              entry->kind);
          },
          [&](C::SetEnabled& c) -> Outcome {
            MenuEntry* entry = lookup(c.id);
            if (!entry) return not_found(c.id);
            return std::visit(
                Overloaded{
                    [](Separator&) -> Outcome { return Error{"separators have no enabled state"}; },
                    [&](auto& item) -> Outcome {
                      item.set_enabled(c.enabled);
                      return CommandOutcome::Ack;
                    },
                },
                entry->kind);
          },
          [&](C::SetChecked& c) -> Outcome {
            MenuEntry* entry = lookup(c.id);
            if (!entry) return not_found(c.id);
            // Only check items carry a checked state; any other kind is refused.
            auto* check = std::get_if<CheckMenuItem>(&entry->kind);
            if (!check) return not_a_check_item(c.id);
            check->set_checked(c.checked);
            return CommandOutcome::Ack;
          },
          [&](C::Toggle& c) -> Outcome {
            MenuEntry* entry = lookup(c.id);
            if (!entry) return not_found(c.id);
            auto* check = std::get_if<CheckMenuItem>(&entry->kind);
            if (!check) return not_a_check_item(c.id);
            // Flips the stored state, so two toggles give back the starting value.
            check->set_checked(!check->is_checked());
            return CommandOutcome::Ack;
          },
          [&](C::Remove& c) -> Outcome { return remove_item(c.id, registry); },
          [&](C::Clear&) -> Outcome { return clear_menu(registry); },
          [&](C::DefineStates& c) -> Outcome {
            // States from an earlier call are dropped, not merged.
            state_icons = std::move(c.states);
            return CommandOutcome::Ack;
          },
          [&](C::SetState& c) -> Outcome {
            auto found = state_icons.find(c.state_name);
            if (found == state_icons.end()) {
              return Error{"state '" + c.state_name + "' is not defined \u2014 call define_states first"};
            }
            // A state name must be defined before it is used; an undefined name leaves the icon
            // unchanged.
            return show_icon(found->second, tray);
          },
          [&](C::SetAutostart&) -> Outcome {
            // Always an error here: this handler never changes autostart.
            return Error{"set_autostart should be handled in JS on non-Windows"};
          },
          [&](C::GetAutostart&) -> Outcome {
            return Error{"get_autostart should be handled in JS on non-Windows"};
          },
          [&](C::Quit&) -> Outcome { return CommandOutcome::Quit; },
      },
      command.value);
}

}  // namespace norvale::tray
