// Command validation: one BunCommand becomes a ProcessedCommand that the main
// thread can execute without further checks, or one error text.
//
// Runs on the standard-input reader thread. Every icon a command names is read
// and decoded here, so a ProcessedCommand carries decoded pixels only and no
// handle to any object of the user interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "command_record.h"
#include "norvale/common/result.h"
#include "norvale/common/rgba_icon.h"

namespace norvale::tray {

// One node of a validated menu tree. Defaults are filled in and icons decoded;
// `item_type`, ids, titles, duplicate ids and depth are judged by whoever
// builds the menu ("item", "check", "submenu" and "separator" are the kinds).
struct ProcessedMenuItem {
  std::string item_type;
  std::string id;
  std::optional<std::string> title;
  bool enabled = true;
  bool checked = false;
  std::optional<RgbaIcon> icon;
  std::vector<ProcessedMenuItem> items;
};

// A validated command: one alternative per action, in the order of the
// protocol's action table (`value.index()` is the action's tag, 0 to 19).
// Every payload is owned. Guarantees to the executor:
// - ids of Add, AddCheck, AddSubmenu, AddSeparator obey the id rule;
// - titles of Add, AddCheck, AddSubmenu, Rename, SetTooltip, SetTrayTitle obey
//   the title rule;
// - ids of Rename, SetEnabled, SetChecked, Toggle, Remove and every parent_id
//   are unchecked: only the registry lookup judges them.
struct ProcessedCommand {
  struct SetIcon {  // "set_icon"
    RgbaIcon icon;
  };
  struct SetIconData {  // "set_icon_data"
    RgbaIcon icon;
  };
  struct SetTooltip {  // "set_tooltip"
    std::string title;
  };
  struct SetTrayTitle {  // "set_tray_title"
    std::string title;
  };
  struct Add {  // "add"
    std::string id;
    std::string title;
    bool enabled = true;
    std::optional<std::string> parent_id;
    std::optional<RgbaIcon> icon;
  };
  struct AddCheck {  // "add_check"
    std::string id;
    std::string title;
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> parent_id;
    std::optional<RgbaIcon> icon;
  };
  struct AddSubmenu {  // "add_submenu"
    std::string id;
    std::string title;
    bool enabled = true;
    std::optional<std::string> parent_id;
  };
  struct AddSeparator {  // "add_separator"
    std::string id;
    std::optional<std::string> parent_id;
  };
  struct SetMenu {  // "set_menu"
    std::vector<ProcessedMenuItem> items;
  };
  struct Rename {  // "rename"
    std::string id;
    std::string title;
  };
  struct SetEnabled {  // "set_enabled"
    std::string id;
    bool enabled = true;
  };
  struct SetChecked {  // "set_checked"
    std::string id;
    bool checked = false;
  };
  struct Toggle {  // "toggle"
    std::string id;
  };
  struct Remove {  // "remove"
    std::string id;
  };
  struct Clear {};       // "clear"
  struct DefineStates {  // "define_states": state name to decoded icon
    std::unordered_map<std::string, RgbaIcon> states;
  };
  struct SetState {  // "set_state": the name is looked up by the executor
    std::string state_name;
  };
  struct SetAutostart {  // "set_autostart"
    std::string app_id;
    std::string exec_path;
    bool enabled = false;
  };
  struct GetAutostart {  // "get_autostart"
    std::string app_id;
  };
  struct Quit {};  // "quit"

  using Variant = std::variant<SetIcon, SetIconData, SetTooltip, SetTrayTitle, Add, AddCheck, AddSubmenu,
                               AddSeparator, SetMenu, Rename, SetEnabled, SetChecked, Toggle, Remove, Clear,
                               DefineStates, SetState, SetAutostart, GetAutostart, Quit>;
  Variant value;
};

// Validates one command and loads every icon it names. Never reads `cmd_id`:
// the caller keeps its own copy for the reply. Changes no state; its only
// outside effect is reading icon files.
Result<ProcessedCommand> preprocess(BunCommand command);

// 1 to 128 Unicode scalar values, none in U+0000–U+001F or U+007F–U+009F.
// Length is judged first. `id` must be valid UTF-8.
Status validate_id(std::string_view id);

// 1 to 256 Unicode scalar values, any characters. `title` must be valid UTF-8.
Status validate_title(std::string_view title);

// Loads the item's icon, then its children depth first; the first failure in
// document order wins. Judges nothing else.
Result<ProcessedMenuItem> process_raw_menu_item(RawMenuItem item);

}  // namespace norvale::tray
