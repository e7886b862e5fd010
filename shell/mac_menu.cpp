/*
 * Builds the native application menu from a JSON description and routes clicks on its items to the
 * pages as events. apply_menu_json finds the top-level list and has parse_menu_items walk it
 * recursively into native entries. Along the way each accepted plain item gets a fresh id, and its
 * channel and args are recorded under that id. The menu is then installed, and the new registry is
 * swapped into the shared map under its mutex. on_menu_event looks a clicked id up in that
 * registry, copies the action out and emits "shell:" plus its channel. Ids come from a counter
 * that is never reset, so ids from a replaced menu find nothing in the new registry.
 */
#include "mac_menu.h"

#include <optional>

#include "norvale/webview_extensions/application_menu.h"
#include "windows.h"

namespace norvale::shell {

namespace {

using nlohmann::json;
using webview_extensions::PredefinedRole;

// Starts at 1, and fetch_add hands each caller a distinct number even when two parses run at once.
std::atomic<std::uint64_t> menu_id_counter{1};

// Serialises whole applications (set the menu, then swap the registry), so
// that the registry in force always belongs to the menu in the menu bar even
// when two rebuild requests overlap. Clicks never take it.
std::mutex menu_application_mutex;

// Null when `name` is absent; otherwise the pointer points into `object` and is valid only while
// `object` lives.
const json* member(const json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Null unless the member exists and holds a string, so callers can treat missing and non-text
// values alike.
const std::string* text_member(const json& object, const char* name) {
  const json* value = member(object, name);
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// A linear scan; select_all, hide_others and show_all each accept a camelCase and a snake_case
// spelling. An unknown name gives nullopt, which parse_menu_items turns into an error for the
// whole menu.
std::optional<PredefinedRole> role_named(std::string_view role) {
  struct Named {
    std::string_view name;
    PredefinedRole role;
  };
  static constexpr Named kRoles[] = {
      {"cut", PredefinedRole::cut},
      {"copy", PredefinedRole::copy},
      {"paste", PredefinedRole::paste},
      {"selectAll", PredefinedRole::select_all},
      {"select_all", PredefinedRole::select_all},
      {"undo", PredefinedRole::undo},
      {"redo", PredefinedRole::redo},
      {"hide", PredefinedRole::hide},
      {"hideOthers", PredefinedRole::hide_others},
      {"hide_others", PredefinedRole::hide_others},
      {"showAll", PredefinedRole::show_all},
      {"show_all", PredefinedRole::show_all},
      {"quit", PredefinedRole::quit},
      {"separator", PredefinedRole::separator},
  };
  for (const auto& named : kRoles)
    if (named.name == role) return named.role;
  return std::nullopt;
}

// Accepts a bare array or {"menus": [...]}; anything else gives null, which apply_menu_json treats
// as nothing to change.
const json* top_level_list(const json& description) {
  if (description.is_array()) return &description;
  if (description.is_object()) {
    const json* menus = member(description, "menus");
    if (menus != nullptr && menus->is_array()) return menus;
  }
  return nullptr;
}

}  // namespace

// Created on the first call under the language's thread-safe static initialisation; the object
// behind the pointer keeps one address for the process's life.
SharedMap<MenuRegistry>& menu_actions() {
  static const std::unique_ptr<SharedMap<MenuRegistry>> shared = init_shared_map<MenuRegistry>();
  return *shared;
}

std::string next_menu_item_id() { return "nv:" + std::to_string(menu_id_counter.fetch_add(1)); }

std::string menu_label(const json& item) {
  if (!item.is_object()) return {};
  const std::string* label = text_member(item, "label");
  return label != nullptr ? *label : std::string();
}

// For example, "Save & Quit" becomes "Save && Quit".
std::string escape_menu_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '&') out.push_back('&');
  }
  return out;
}

Result<std::vector<webview_extensions::MenuEntry>> parse_menu_items(const json& items,
                                                                    MenuRegistry& registry) {
  std::vector<webview_extensions::MenuEntry> entries;
  // A non-array gives an empty list, not an error.
  if (!items.is_array()) return entries;
  for (const json& item : items) {
    if (!item.is_object()) continue;
    const std::string* type = text_member(item, "type");
    // A missing or non-text type, like any unrecognised type string, falls through to the
    // plain-item branch.
    const std::string_view kind = type != nullptr ? std::string_view(*type) : "item";

    if (kind == "submenu") {
      std::string title = escape_menu_label(menu_label(item));
      if (title.empty()) continue;  // its children are never read
      // Static so that the recursive call always gets a reference to a live empty array when
      // `children` is missing or not an array.
      static const json kNoChildren = json::array();
      const json* children = member(item, "children");
      auto child_entries =
          parse_menu_items(children != nullptr && children->is_array() ? *children : kNoChildren, registry);
      if (!child_entries) return child_entries.take_error();
      entries.push_back({webview_extensions::Submenu{std::move(title), true, std::move(*child_entries)}});
    } else if (kind == "separator") {
      entries.push_back(webview_extensions::separator());
    } else if (kind == "predefined") {
      const std::string* role = text_member(item, "role");
      if (role == nullptr || role->empty()) continue;
      auto known = role_named(*role);
      // A missing or empty role only skips the item, but a role that is named and unknown fails
      // the whole parse.
      if (!known) return Error{"unknown predefined role: " + *role};
      std::optional<std::string> title;
      if (const std::string* label = text_member(item, "label")) title = *label;
      // Separators never take a title, even when a label is given.
      if (*known == PredefinedRole::separator) title.reset();
      entries.push_back({webview_extensions::PredefinedItem{*known, std::move(title)}});
    } else {
      const std::string* channel = text_member(item, "channel");
      if (channel == nullptr || channel->empty()) continue;
      std::string title = escape_menu_label(menu_label(item));
      if (title.empty()) continue;
      // The id is taken only after the item is accepted, so skipped items use up no numbers.
      std::string id = next_menu_item_id();
      std::optional<std::string> accelerator;
      if (const std::string* text = text_member(item, "accelerator")) accelerator = *text;
      const json* args = member(item, "args");
      // Non-array args become an empty array, keeping MenuAction's rule that args is always an
      // array.
      registry[id] = MenuAction{*channel, args != nullptr && args->is_array() ? *args : json::array()};
      entries.push_back(
          {webview_extensions::MenuItem{std::move(id), std::move(title), true, std::move(accelerator)}});
    }
  }
  return entries;
}

Status apply_menu_json(const webview::App& app, const json& description) {
  const json* list = top_level_list(description);
  // An empty or unusable list returns success and leaves the current menu and registry untouched.
  if (list == nullptr || list->empty()) return {};

  std::lock_guard application(menu_application_mutex);
  MenuRegistry registry;
  auto entries = parse_menu_items(*list, registry);
  if (!entries) return entries.take_error();
  // When every item was skipped, nothing is installed.
  if (entries->empty()) return {};

  auto set = webview_extensions::set_application_menu(app, webview_extensions::Menu{std::move(*entries)});
  // On failure the old registry stays, matching the old menu, which is still shown.
  if (!set) return set.take_error();

  auto& actions = menu_actions();
  std::lock_guard lock(actions.mutex);
  // The old map ends up in `registry` and is destroyed only after `lock` is released, so clicks
  // never wait on freeing it.
  actions.map.swap(registry);
  return {};
}

// About and Preferences are plain items. Clicking About emits "shell:menu:about"; the rest are
// predefined roles.
json default_menu_description() {
  auto predefined = [](const char* role) { return json{{"type", "predefined"}, {"role", role}}; };
  const json separator = {{"type", "separator"}};
  return {
      {"menus",
       json::array({
           {{"type", "submenu"},
            {"label", "Norvale"},
            {"children",
             json::array({{{"type", "item"}, {"label", "About Norvale"}, {"channel", "menu:about"}},
                          separator,
                          {{"type", "item"},
                           {"label", "Preferences"},
                           {"channel", "menu:file-preferences"},
                           {"accelerator", "Cmd+,"}},
                          separator,
                          predefined("hide"),
                          predefined("hideOthers"),
                          predefined("showAll"),
                          separator,
                          predefined("quit")})}},
           {{"type", "submenu"},
            {"label", "Edit"},
            {"children", json::array({predefined("undo"), predefined("redo"), separator, predefined("cut"),
                                      predefined("copy"), predefined("paste"), predefined("selectAll")})}},
       })},
  };
}

Status install_default_menu(const webview::App& app) {
  return apply_menu_json(app, default_menu_description());
}

void on_menu_event(const webview::App& app, const std::string& menu_id) {
  MenuAction action;
  {
    auto& actions = menu_actions();
    std::lock_guard lock(actions.mutex);
    auto found = actions.map.find(menu_id);
    // Ids that are not registered, such as those of predefined items or of a replaced menu, are
    // ignored.
    if (found == actions.map.end()) return;
    // Copied out so that emit runs without holding the registry lock.
    action = found->second;
  }
  // With no main window the click is dropped, and any failure to emit is ignored.
  if (!app.get_window(kMainLabel)) return;
  (void)app.emit("shell:" + action.channel, action.args);
}

}  // namespace norvale::shell
