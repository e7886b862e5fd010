/*
 * Parses chord text such as "Ctrl+Alt+D". next_chord_token splits the text at "+" into trimmed,
 * non-empty pieces. parse_chord reads every piece but the last as a modifier and the last piece as
 * the key. Modifier names match with ASCII letter case ignored; named keys must match
 * key_code_name exactly; single letters, digits and "F1" to "F24" are read directly. Any piece
 * that fails makes the whole chord fail.
 */
#include "chord.h"

#include <array>
#include <utility>
#include <vector>

#include "norvale/common/unicode.h"

namespace norvale::hotkey {

namespace {

// One spelling of a modifier. The name must be lower case: the token is folded to lower case
// before comparing, so an upper-case name could never match.
struct ModifierName {
  std::string_view name;  // lower case
  Modifier modifier;
};

// "mod" is Control everywhere, the same as "ctrl".
constexpr std::array<ModifierName, 9> modifier_names = {{
    {"ctrl", Modifier::Control},
    {"control", Modifier::Control},
    {"mod", Modifier::Control},
    {"alt", Modifier::Alt},
    {"option", Modifier::Alt},
    {"shift", Modifier::Shift},
    {"cmd", Modifier::Super},
    {"win", Modifier::Super},
    {"meta", Modifier::Super},
}};

// Keys named by more than one character, matched byte for byte against key_code_name, so "Space"
// is accepted and "space" or "SPACE" is not.
constexpr std::array<Key, 17> named_keys = {
    Key::Tab,       Key::End,       Key::Home,      Key::Comma,      Key::Enter,   Key::Space,
    Key::Period,    Key::Delete,    Key::PageUp,    Key::Insert,     Key::ArrowUp, Key::PageDown,
    Key::Backspace, Key::ArrowLeft, Key::ArrowDown, Key::ArrowRight, Key::Escape,
};

// Only A to Z fold; every other byte, and so every non-ASCII letter, is compared as is.
bool equals_ascii_folded(std::string_view token, std::string_view lower_name) {
  if (token.size() != lower_name.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    char c = token[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_name[i]) return false;
  }
  return true;
}

std::optional<Modifier> modifier_from_token(std::string_view token) {
  for (const ModifierName& m : modifier_names) {
    if (equals_ascii_folded(token, m.name)) return m.modifier;
  }
  return std::nullopt;
}

// "F" and one or more ASCII digits worth 1 to 24; leading zeros allowed.
std::optional<Key> function_key_from_token(std::string_view token) {
  if (token.size() < 2 || token[0] != 'F') return std::nullopt;
  // Digits accumulate left to right. "F0005" reads 0, 0, 0, 5 and gives F5, while "F25" passes 24
  // at its second digit and is refused.
  int value = 0;
  for (char c : token.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 24) return std::nullopt;  // also keeps long digit runs from overflowing
  }
  if (value < 1) return std::nullopt;
  return global_hotkey::function_key(value);
}

std::optional<Key> key_from_token(std::string_view token) {
  if (token.size() == 1) {
    const char c = token[0];
    if (c >= '0' && c <= '9') return global_hotkey::digit_key(c - '0');
    if (c >= 'a' && c <= 'z') return global_hotkey::letter_key(c - 'a');
    if (c >= 'A' && c <= 'Z') return global_hotkey::letter_key(c - 'A');
    return std::nullopt;
  }
  for (Key key : named_keys) {
    if (token == global_hotkey::key_code_name(key)) return key;
  }
  return function_key_from_token(token);
}

}  // namespace

std::optional<ChordToken> next_chord_token(std::string_view text, std::size_t position) {
  // Allowing position to equal the size lets the empty piece after a trailing "+" be read and
  // skipped. A position past the end returns nothing before substr could go out of range.
  while (position <= text.size()) {
    std::size_t end = text.find('+', position);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = trim_unicode_white_space(text.substr(position, end - position));
    // For "Ctrl+D" the first token ends at 4, so next is 5. "D" then gives next 7, past the size
    // of 6, and the following call returns nothing.
    position = end + 1;
    if (!piece.empty()) return ChordToken{piece, position};
  }
  return std::nullopt;
}

std::optional<Chord> parse_chord(std::string_view text) {
  std::vector<std::string_view> tokens;
  for (auto token = next_chord_token(text, 0); token; token = next_chord_token(text, token->next))
    tokens.push_back(token->text);
  if (tokens.size() < 2) return std::nullopt;

  Chord chord;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::optional<Modifier> modifier = modifier_from_token(tokens[i]);
    if (!modifier) return std::nullopt;
    chord.modifiers.add(*modifier);
  }
  // The last token is always read as a key, so a modifier name there, as in "Ctrl+Shift", refuses
  // the chord.
  const std::optional<Key> key = key_from_token(tokens.back());
  if (!key) return std::nullopt;
  chord.key = *key;
  return chord;
}

}  // namespace norvale::hotkey
