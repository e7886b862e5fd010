// BunCommand and RawMenuItem: the records that one line of norvale-tray's
// standard input carries, read from strict JSON (RFC 8259).
//
// Reading judges only the JSON form: the type of every value, required keys,
// repeated keys, the value count of the array form and the nesting bound.
// What the fields mean per action is command_validation.h's business.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "norvale/common/result.h"

namespace norvale::tray {

// Records nest at most this many levels: the record of the line is level 1,
// each `items` array, each menu entry and the `states` object add one.
inline constexpr std::size_t kMaxRecordNesting = 127;

// One entry of a menu description. Object form, or array form of exactly
// 7 values in field order (type, id, title, enabled, checked, icon, items).
struct RawMenuItem {
  std::string type;
  std::string id;
  std::optional<std::string> title;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::string> icon;
  std::optional<std::vector<RawMenuItem>> items;

  static constexpr std::size_t kFieldCount = 7;

  // Reads one whole JSON text as one entry (nothing but JSON white space may
  // follow it). Error texts are the reader's description of the first fault.
  static Result<RawMenuItem> deserialize(std::string_view json);

  // Field position for a decoded key (exact comparison), nothing for a key
  // that is ignored.
  static std::optional<std::size_t> field_of_key(std::string_view key);

  // "struct RawMenuItem"
  static std::string_view expecting();

  bool operator==(const RawMenuItem&) const = default;
};

// The command of one line. Object form, or array form of exactly 15 values in
// field order (cmd_id, action, id, title, path, icon, data, enabled, checked,
// parent_id, items, states, state_name, app_id, exec_path). A key given as null
// and a key left out both leave the field absent.
struct BunCommand {
  std::optional<std::string> cmd_id;
  std::string action;
  std::optional<std::string> id;
  std::optional<std::string> title;
  std::optional<std::string> path;
  std::optional<std::string> icon;
  std::optional<std::string> data;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::string> parent_id;
  std::optional<std::vector<RawMenuItem>> items;
  // State name to icon path; a name given twice keeps the later path.
  std::optional<std::unordered_map<std::string, std::string>> states;
  std::optional<std::string> state_name;
  std::optional<std::string> app_id;
  std::optional<std::string> exec_path;

  static constexpr std::size_t kFieldCount = 15;

  // Reads the text of one whole line (line feed already removed) as one
  // command. Only space, tab, CR and LF may surround the record; a leading
  // byte-order mark is refused. The error text is the reader's description of
  // the first fault; the reader thread prefixes it with "JSON parse error: ".
  static Result<BunCommand> deserialize(std::string_view line);

  static std::optional<std::size_t> field_of_key(std::string_view key);

  // "struct BunCommand"
  static std::string_view expecting();

  bool operator==(const BunCommand&) const = default;
};

// Reads one whole JSON text that is an array of menu entries (each in object
// or array form), in array order; the first failing entry fails the list.
Result<std::vector<RawMenuItem>> read_menu_item_list(std::string_view json);

}  // namespace norvale::tray
