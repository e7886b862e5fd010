/*
 * Turns accelerator text such as "Ctrl+Shift+S" into an Accelerator, which holds a set of modifier
 * bits and an X keysym name, and writes one back in GTK's "<Control>…key" form. parse_accelerator
 * trims blanks and splits the key off at the last "+". It lower-cases each modifier token and maps
 * it through modifier_named, then maps the key through key_named. Any unknown, repeated or empty
 * part makes the whole text unparsable.
 */
#include "norvale/webview_extensions/accelerator.h"

#include <utility>
#include <vector>

namespace norvale::webview_extensions {
namespace {

// Only ASCII letters change; every other byte, UTF-8 included, is kept, so names match regardless
// of case only in ASCII.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Every "cmd"/"command" spelling sets the Control bit, the same bit as "ctrl" and "control".
std::optional<std::uint8_t> modifier_named(std::string_view lower) {
  static constexpr std::pair<std::string_view, std::uint8_t> kModifiers[] = {
      {"cmd", kModifierControl},
      {"command", kModifierControl},
      {"cmdorctrl", kModifierControl},
      {"cmdorcontrol", kModifierControl},
      {"commandorctrl", kModifierControl},
      {"commandorcontrol", kModifierControl},
      {"ctrl", kModifierControl},
      {"control", kModifierControl},
      {"shift", kModifierShift},
      {"alt", kModifierAlt},
      {"option", kModifierAlt},
      {"super", kModifierSuper},
      {"meta", kModifierSuper},
      {"win", kModifierSuper},
  };
  for (const auto& [name, bit] : kModifiers) {
    if (name == lower) return bit;
  }
  return std::nullopt;
}

// Key names as written in accelerators (lower case) and their X keysym names.
constexpr std::pair<std::string_view, std::string_view> kNamedKeys[] = {
    {",", "comma"},
    {"comma", "comma"},
    {".", "period"},
    {"period", "period"},
    {"/", "slash"},
    {"slash", "slash"},
    {";", "semicolon"},
    {"semicolon", "semicolon"},
    {"'", "apostrophe"},
    {"quote", "apostrophe"},
    {"[", "bracketleft"},
    {"bracketleft", "bracketleft"},
    {"]", "bracketright"},
    {"bracketright", "bracketright"},
    {"\\", "backslash"},
    {"backslash", "backslash"},
    {"-", "minus"},
    {"minus", "minus"},
    {"=", "equal"},
    {"equal", "equal"},
    {"`", "grave"},
    {"backquote", "grave"},
    {"+", "plus"},
    {"plus", "plus"},
    {"space", "space"},
    {"tab", "Tab"},
    {"enter", "Return"},
    {"return", "Return"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"arrowup", "Up"},
    {"down", "Down"},
    {"arrowdown", "Down"},
    {"left", "Left"},
    {"arrowleft", "Left"},
    {"right", "Right"},
    {"arrowright", "Right"},
    {"numpad0", "KP_0"},
    {"numpad1", "KP_1"},
    {"numpad2", "KP_2"},
    {"numpad3", "KP_3"},
    {"numpad4", "KP_4"},
    {"numpad5", "KP_5"},
    {"numpad6", "KP_6"},
    {"numpad7", "KP_7"},
    {"numpad8", "KP_8"},
    {"numpad9", "KP_9"},
};

std::optional<std::string> key_named(std::string_view lower) {
  auto single = [](char c) -> std::optional<std::string> {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
    return std::nullopt;
  };
  // A single letter or digit is its own keysym ("a" gives "a"); any other single character, such
  // as ",", falls through to the named-key table.
  if (lower.size() == 1) {
    if (auto key = single(lower[0])) return key;
  }
  // Physical key codes of the web platform: "KeyA", "Digit1".
  if (lower.size() == 4 && lower.substr(0, 3) == "key") return single(lower[3]);
  if (lower.size() == 6 && lower.substr(0, 5) == "digit") return single(lower[5]);
  for (const auto& [name, keysym] : kNamedKeys) {
    if (name == lower) return std::string(keysym);
  }
  // Function keys "f1" to "f24": "f12" gives "F12", while "f0", "f25" and "f05" are refused;
  // "f100" is too long to get here.
  if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
    int number = 0;
    for (char c : lower.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24 && lower[1] != '0') return "F" + std::to_string(number);
  }
  return std::nullopt;
}

}  // namespace

// Modifiers always come out in the order Control, Shift, Alt, Super, whatever order the text used:
// "Shift+Ctrl+S" gives "<Control><Shift>s".
std::string Accelerator::gtk_accelerator() const {
  std::string text;
  if (modifiers & kModifierControl) text += "<Control>";
  if (modifiers & kModifierShift) text += "<Shift>";
  if (modifiers & kModifierAlt) text += "<Alt>";
  if (modifiers & kModifierSuper) text += "<Super>";
  return text + key;
}

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  text = trim_blanks(text);
  if (text.empty()) return std::nullopt;

  // "+" is both the separator and a key: "Cmd++" and "+" name the plus key.
  std::string_view key_part;
  std::string_view modifier_part;
  // "+" alone is the plus key; "Ctrl++" gives key "+" with modifiers "Ctrl", and "++" leaves no
  // modifiers and is refused.
  if (text == "+") {
    key_part = text;
  } else if (text.size() >= 2 && text.substr(text.size() - 2) == "++") {
    key_part = text.substr(text.size() - 1);
    modifier_part = text.substr(0, text.size() - 2);
    if (modifier_part.empty()) return std::nullopt;
  } else {
    // "Ctrl+Shift+S" splits into "Ctrl+Shift" and "S"; a leading "+", as in "+S", leaves an empty
    // modifier part and fails.
    std::size_t split = text.rfind('+');
    if (split == std::string_view::npos) {
      key_part = text;
    } else {
      key_part = text.substr(split + 1);
      modifier_part = text.substr(0, split);
      if (modifier_part.empty()) return std::nullopt;
    }
  }

  Accelerator accelerator;
  // One token per pass, up to the next "+". "Ctrl++S" leaves modifier part "Ctrl+", whose "+" has
  // nothing after it and fails the check below; an empty token between two "+" fails
  // modifier_named.
  while (!modifier_part.empty()) {
    std::size_t split = modifier_part.find('+');
    std::string_view token = trim_blanks(modifier_part.substr(0, split));
    modifier_part = split == std::string_view::npos ? std::string_view{} : modifier_part.substr(split + 1);
    if (split != std::string_view::npos && modifier_part.empty()) return std::nullopt;
    auto bit = modifier_named(ascii_lower(token));
    // A name given twice, or two spellings of one bit such as "Ctrl+Cmd+S", makes the text
    // unparsable.
    if (!bit || (accelerator.modifiers & *bit)) return std::nullopt;
    accelerator.modifiers |= *bit;
  }
  // The key is trimmed and lower-cased too, so "Ctrl + S" parses to key "s".
  auto key = key_named(ascii_lower(trim_blanks(key_part)));
  if (!key) return std::nullopt;
  accelerator.key = std::move(*key);
  return accelerator;
}

}  // namespace norvale::webview_extensions
