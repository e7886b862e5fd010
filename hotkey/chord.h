// The chord grammar: "Ctrl+Alt+D" and its relatives, turned into a Chord.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "norvale/global_hotkey/key_chord.h"

namespace norvale::hotkey {

using global_hotkey::Chord;
using global_hotkey::Key;
using global_hotkey::Modifier;
using global_hotkey::ModifierSet;

struct ChordToken {
  std::string_view text;  // trimmed, never empty, never holds "+"
  std::size_t next = 0;   // where the search for the following token starts
};

// The next token of `text` from `position` on (0 for the first): the pieces
// between "+" separators, trimmed of Unicode white space, empty pieces skipped.
// Nothing once the tokens are used up.
std::optional<ChordToken> next_chord_token(std::string_view text, std::size_t position);

// Modifiers then one key, or nothing when the text is unsupported. All or
// nothing: no near miss is corrected.
std::optional<Chord> parse_chord(std::string_view text);

}  // namespace norvale::hotkey
