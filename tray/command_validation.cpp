/*
 * Turns one parsed BunCommand into a ProcessedCommand by finding its action name in a table of
 * per-action validators and running the one that matches. Each validator moves required fields out
 * with require, returns early at the first missing key or failed check through the two macros,
 * fills defaults for absent booleans and loads every icon the command names, so the result owns
 * all its data. Menu trees are processed recursively, and the first failure anywhere ends the
 * whole command.
 */
#include "command_validation.h"

#include <array>
#include <utility>

#include "icon_loading.h"
#include "norvale/common/unicode.h"

namespace norvale::tray {

namespace {

using P = ProcessedCommand;

// The text quotes the key: an absent id under require(c.id, "id") yields "missing 'id'".
Error missing(std::string_view key) { return Error{"missing '" + std::string(key) + "'"}; }

// Moves a present optional value out, or names the missing key.
template <class T>
Result<T> require(std::optional<T>& field, std::string_view key) {
  if (!field) return missing(key);
  // Leaves the command's optional engaged but holding a moved-from value, so each validator
  // requires a given field at most once.
  return std::move(*field);
}

// Every check of one action reads as one line: `TRY(value, require(...))`.
#define NORVALE_TRY(name, expression)                    \
  auto name##_result = (expression);                     \
  if (!name##_result) return name##_result.take_error(); \
  auto name = std::move(name##_result).value()  // NOLINT(bugprone-macro-parentheses): declares `name`

// The Status counterpart of the early-return macro, for checks that give no value; the do/while
// makes it a single statement, so it can follow an if.
#define NORVALE_CHECK(expression)                                                \
  do {                                                                           \
    if (Status checked_ = (expression); !checked_) return checked_.take_error(); \
  } while (false)

// Loads the icon when a path is given; `icon` stays empty otherwise.
Status load_optional_icon(const std::optional<std::string>& path, std::optional<RgbaIcon>& icon) {
  // An absent path is success with `icon` left empty, so a command without an icon still
  // validates.
  if (!path) return {};
  Result<RgbaIcon> loaded = load_icon_bytes(*path);
  if (!loaded) return loaded.take_error();
  // Only a successful load touches `icon`; on failure it stays empty and the error from
  // load_icon_bytes is passed on unchanged.
  icon.emplace(std::move(loaded).value());
  return {};
}

// Here the path is required, unlike the optional icon of add and add_check.
Result<P> set_icon(BunCommand& c) {
  NORVALE_TRY(path, require(c.path, "path"));
  NORVALE_TRY(icon, load_icon_bytes(path));
  return P{P::SetIcon{std::move(icon)}};
}

// `data` holds base64 image text; base64 and image faults come back with their own prefixes.
Result<P> set_icon_data(BunCommand& c) {
  NORVALE_TRY(data, require(c.data, "data"));
  NORVALE_TRY(icon, decode_base64_bytes(data));
  return P{P::SetIconData{std::move(icon)}};
}

// Only the length of the title is judged; any characters are allowed.
Result<P> set_tooltip(BunCommand& c) {
  NORVALE_TRY(title, require(c.title, "title"));
  NORVALE_CHECK(validate_title(title));
  return P{P::SetTooltip{std::move(title)}};
}

Result<P> set_tray_title(BunCommand& c) {
  NORVALE_TRY(title, require(c.title, "title"));
  NORVALE_CHECK(validate_title(title));
  return P{P::SetTrayTitle{std::move(title)}};
}

// Checks run in a fixed order (missing id, missing title, bad id, bad title, icon), so a command
// with several faults reports the first of these. Absent enabled becomes true, and parent_id is
// passed on unchecked.
Result<P> add(BunCommand& c) {
  NORVALE_TRY(id, require(c.id, "id"));
  NORVALE_TRY(title, require(c.title, "title"));
  NORVALE_CHECK(validate_id(id));
  NORVALE_CHECK(validate_title(title));
  std::optional<RgbaIcon> icon;
  NORVALE_CHECK(load_optional_icon(c.icon, icon));
  return P{P::Add{std::move(id), std::move(title), c.enabled.value_or(true), std::move(c.parent_id),
                  std::move(icon)}};
}

// As add, and an absent checked becomes false.
Result<P> add_check(BunCommand& c) {
  NORVALE_TRY(id, require(c.id, "id"));
  NORVALE_TRY(title, require(c.title, "title"));
  NORVALE_CHECK(validate_id(id));
  NORVALE_CHECK(validate_title(title));
  std::optional<RgbaIcon> icon;
  NORVALE_CHECK(load_optional_icon(c.icon, icon));
  return P{P::AddCheck{std::move(id), std::move(title), c.enabled.value_or(true), c.checked.value_or(false),
                       std::move(c.parent_id), std::move(icon)}};
}

// Any icon given with a submenu is ignored: this validator never reads c.icon.
Result<P> add_submenu(BunCommand& c) {
  NORVALE_TRY(id, require(c.id, "id"));
  NORVALE_TRY(title, require(c.title, "title"));
  NORVALE_CHECK(validate_id(id));
  NORVALE_CHECK(validate_title(title));
  return P{P::AddSubmenu{std::move(id), std::move(title), c.enabled.value_or(true), std::move(c.parent_id)}};
}

// Needs no title; only the id is judged.
Result<P> add_separator(BunCommand& c) {
  NORVALE_TRY(id, require(c.id, "id"));
  NORVALE_CHECK(validate_id(id));
  return P{P::AddSeparator{std::move(id), std::move(c.parent_id)}};
}

// Entries are processed in array order, each with its children. The first failing entry ends the
// command, and the icons already decoded are dropped with the local vector.
Result<P> set_menu(BunCommand& c) {
  NORVALE_TRY(raw_items, require(c.items, "items"));
  std::vector<ProcessedMenuItem> items;
  items.reserve(raw_items.size());
  for (RawMenuItem& raw : raw_items) {
    NORVALE_TRY(item, process_raw_menu_item(std::move(raw)));
    items.push_back(std::move(item));
  }
  return P{P::SetMenu{std::move(items)}};
}

Result<P> rename(BunCommand& c) {
  NORVALE_TRY(id, require(c.id, "id"));
  NORVALE_TRY(title, require(c.title, "title"));
  NORVALE_CHECK(validate_title(title));
  return P{P::Rename{std::move(id), std::move(title)}};
}

// No default here: an absent enabled is an error, unlike in add.
Result<P> set_enabled(BunCommand& c) {
  NORVALE_TRY(id, require(c.id, "id"));
  NORVALE_TRY(enabled, require(c.enabled, "enabled"));
  return P{P::SetEnabled{std::move(id), enabled}};
}

Result<P> set_checked(BunCommand& c) {
  NORVALE_TRY(id, require(c.id, "id"));
  NORVALE_TRY(checked, require(c.checked, "checked"));
  return P{P::SetChecked{std::move(id), checked}};
}

Result<P> toggle(BunCommand& c) {
  NORVALE_TRY(id, require(c.id, "id"));
  return P{P::Toggle{std::move(id)}};
}

Result<P> remove(BunCommand& c) {
  NORVALE_TRY(id, require(c.id, "id"));
  return P{P::Remove{std::move(id)}};
}

Result<P> clear(BunCommand&) { return P{P::Clear{}}; }

// An empty states object passes and gives an empty map; only an absent or null one is refused.
Result<P> define_states(BunCommand& c) {
  NORVALE_TRY(paths, require(c.states, "states"));
  std::unordered_map<std::string, RgbaIcon> states;
  states.reserve(paths.size());
  // The map's own order: which of several bad paths is reported is not fixed.
  for (auto& [name, path] : paths) {
    NORVALE_TRY(icon, load_icon_bytes(path));
    // The name is copied, because `paths` is a local map that is destroyed on return anyway.
    states.emplace(name, std::move(icon));
  }
  return P{P::DefineStates{std::move(states)}};
}

Result<P> set_state(BunCommand& c) {
  NORVALE_TRY(state_name, require(c.state_name, "state_name"));
  return P{P::SetState{std::move(state_name)}};
}

// All three fields are required; enabled has no default.
Result<P> set_autostart(BunCommand& c) {
  NORVALE_TRY(app_id, require(c.app_id, "app_id"));
  NORVALE_TRY(exec_path, require(c.exec_path, "exec_path"));
  NORVALE_TRY(enabled, require(c.enabled, "enabled"));
  return P{P::SetAutostart{std::move(app_id), std::move(exec_path), enabled}};
}

Result<P> get_autostart(BunCommand& c) {
  NORVALE_TRY(app_id, require(c.app_id, "app_id"));
  return P{P::GetAutostart{std::move(app_id)}};
}

Result<P> quit(BunCommand&) { return P{P::Quit{}}; }

// Pairs an action name with its validator; plain function pointers let the table be constexpr.
struct Action {
  std::string_view name;
  Result<P> (*validate)(BunCommand&);
};

// In tag order; the names are compared exactly, letter case included.
constexpr std::array<Action, std::variant_size_v<P::Variant>> kActions{{
    {"set_icon", set_icon},
    {"set_icon_data", set_icon_data},
    {"set_tooltip", set_tooltip},
    {"set_tray_title", set_tray_title},
    {"add", add},
    {"add_check", add_check},
    {"add_submenu", add_submenu},
    {"add_separator", add_separator},
    {"set_menu", set_menu},
    {"rename", rename},
    {"set_enabled", set_enabled},
    {"set_checked", set_checked},
    {"toggle", toggle},
    {"remove", remove},
    {"clear", clear},
    {"define_states", define_states},
    {"set_state", set_state},
    {"set_autostart", set_autostart},
    {"get_autostart", get_autostart},
    {"quit", quit},
}};

}  // namespace

// The count is taken in code points, so a four-byte character counts as one. For example, "a\tb"
// passes the length test with 3 and then fails at the tab, 0x09.
Status validate_id(std::string_view id) {
  const std::size_t length = count_code_points(id);
  if (length < 1 || length > 128) return Error{"id must be 1\u2013128 characters"};
  std::size_t pos = 0;
  while (pos < id.size()) {
    const std::optional<char32_t> c = decode_utf8(id, pos);
    if (!c) return Error{"id must not contain control characters"};  // not UTF-8 at all
    if (*c <= 0x1F || (*c >= 0x7F && *c <= 0x9F)) return Error{"id must not contain control characters"};
  }
  return {};
}

// For example, 100 three-byte characters make 300 bytes and still pass, since only the 100 code
// points count.
Status validate_title(std::string_view title) {
  const std::size_t length = count_code_points(title);
  if (length < 1 || length > 256) return Error{"title must be 1\u2013256 characters"};
  return {};
}

// Takes the item by value and moves its strings into the result. The item's own icon is loaded
// before any child's. Absent enabled becomes true, absent checked false, and an absent items list
// gives no children.
Result<ProcessedMenuItem> process_raw_menu_item(RawMenuItem item) {
  std::optional<RgbaIcon> icon;
  NORVALE_CHECK(load_optional_icon(item.icon, icon));
  std::vector<ProcessedMenuItem> children;
  if (item.items) {
    children.reserve(item.items->size());
    for (RawMenuItem& raw : *item.items) {
      NORVALE_TRY(child, process_raw_menu_item(std::move(raw)));
      children.push_back(std::move(child));
    }
  }
  return ProcessedMenuItem{std::move(item.type),        std::move(item.id),           std::move(item.title),
                           item.enabled.value_or(true), item.checked.value_or(false), std::move(icon),
                           std::move(children)};
}

Result<ProcessedCommand> preprocess(BunCommand command) {
  // A linear scan with exact comparison: the action "Add" matches nothing and yields "unknown
  // action 'Add'". The validator works on this function's own copy of the command.
  for (const Action& action : kActions)
    if (action.name == command.action) return action.validate(command);
  return Error{"unknown action '" + command.action + "'"};
}

}  // namespace norvale::tray
