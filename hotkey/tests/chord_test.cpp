/*
 * Checks chord parsing against a table of texts, each with its expected chord or a refusal. The
 * cases cover aliases, separators, case rules, function keys and Unicode white space. A sweep
 * covers every letter, digit and function key, and further tables check how next_chord_token
 * splits text. PrintTo lets gtest show a Chord as modifier names and a key name in failure
 * messages.
 */
#include "chord.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace norvale::global_hotkey {
// Readable failures: "Control+Alt KeyD" instead of raw bytes.
void PrintTo(const Chord& chord, std::ostream* out) {
  // Both arrays must stay index-aligned. Modifiers always print in Control, Alt, Shift, Super
  // order, whatever order the chord text used.
  const char* names[] = {"Control", "Alt", "Shift", "Super"};
  const Modifier modifiers[] = {Modifier::Control, Modifier::Alt, Modifier::Shift, Modifier::Super};
  for (int i = 0; i < 4; ++i)
    if (chord.modifiers.has(modifiers[i])) *out << names[i] << "+";
  *out << key_code_name(chord.key);
}
}  // namespace norvale::global_hotkey

namespace norvale::hotkey {
namespace {

// The Control-only set that most single-modifier cases expect.
constexpr ModifierSet ctrl{Modifier::Control};

struct ChordCase {
  std::string name;
  std::string text;
  // Nothing here means parse_chord must return nothing for this text.
  std::optional<Chord> expected;  // nothing: unsupported
};

// Wraps the Chord in an optional so EXPECT_EQ compares it directly with parse_chord's result,
// engaged state included.
std::optional<Chord> gives(ModifierSet modifiers, Key key) { return Chord{modifiers, key}; }
const std::optional<Chord> unsupported = std::nullopt;

// Case rules differ by role. Modifiers ignore ASCII case; named keys and the "F" of a function key
// do not; a single letter key accepts either case. In "Ctrl+F+1" the plus splits off "F", which
// then fails as a modifier.
const std::vector<ChordCase> chord_cases = {
    // Modifiers, blanks, aliases
    {"ctrl alt letter", "Ctrl+Alt+D", gives({Modifier::Control, Modifier::Alt}, Key::KeyD)},
    {"blanks around every token", " ctrl + shift + a ",
     gives({Modifier::Control, Modifier::Shift}, Key::KeyA)},
    {"cmd is super", "CMD+Space", gives({Modifier::Super}, Key::Space)},
    {"mod is control", "Mod+K", gives(ctrl, Key::KeyK)},
    {"repeated control aliases", "Ctrl+Control+mod+X", gives(ctrl, Key::KeyX)},
    {"win and digit", "Win+1", gives({Modifier::Super}, Key::Digit1)},
    {"meta alt option", "Meta+Alt+Option+Z", gives({Modifier::Super, Modifier::Alt}, Key::KeyZ)},
    {"all four modifiers", "shift+ALT+ctrl+meta+0",
     gives({Modifier::Control, Modifier::Alt, Modifier::Shift, Modifier::Super}, Key::Digit0)},
    {"lower case letter key", "Ctrl+d", gives(ctrl, Key::KeyD)},
    // Separators
    {"doubled separator", "Ctrl++D", gives(ctrl, Key::KeyD)},
    {"separators at both ends", "+Ctrl++D+", gives(ctrl, Key::KeyD)},
    // Too few tokens
    {"empty", "", unsupported},
    {"blanks only", "   ", unsupported},
    {"separator alone", "+", unsupported},
    {"key alone", "D", unsupported},
    {"modifier alone", "Ctrl", unsupported},
    {"modifier and separator", "Ctrl+", unsupported},
    // Wrong roles
    {"modifier as key", "Ctrl+Shift", unsupported},
    {"letter as modifier", "Ctrl+A+B", unsupported},
    {"letter as only modifier", "A+A", unsupported},
    {"super is no modifier", "Super+A", unsupported},
    {"command is no modifier", "Command+A", unsupported},
    {"opt is no modifier", "Opt+A", unsupported},
    {"hyper is no modifier", "Hyper+A", unsupported},
    {"fn is no modifier", "Fn+A", unsupported},
    // Named keys are case-sensitive
    {"space in lower case", "Cmd+space", unsupported},
    {"space in upper case", "Cmd+SPACE", unsupported},
    {"comma by name", "Ctrl+Comma", gives(ctrl, Key::Comma)},
    {"comma character", "Ctrl+,", unsupported},
    {"esc", "Ctrl+Esc", unsupported},
    {"return", "Ctrl+Return", unsupported},
    {"up", "Ctrl+Up", unsupported},
    {"del", "Ctrl+Del", unsupported},
    {"page up as two words", "Ctrl+Page Up", unsupported},
    {"other single character", "Ctrl+-", unsupported},
    // Every named key
    {"tab", "Ctrl+Tab", gives(ctrl, Key::Tab)},
    {"end", "Ctrl+End", gives(ctrl, Key::End)},
    {"home", "Ctrl+Home", gives(ctrl, Key::Home)},
    {"enter", "Ctrl+Enter", gives(ctrl, Key::Enter)},
    {"space", "Ctrl+Space", gives(ctrl, Key::Space)},
    {"period", "Ctrl+Period", gives(ctrl, Key::Period)},
    {"delete", "Ctrl+Delete", gives(ctrl, Key::Delete)},
    {"page up", "Ctrl+PageUp", gives(ctrl, Key::PageUp)},
    {"insert", "Ctrl+Insert", gives(ctrl, Key::Insert)},
    {"arrow up", "Ctrl+ArrowUp", gives(ctrl, Key::ArrowUp)},
    {"page down", "Ctrl+PageDown", gives(ctrl, Key::PageDown)},
    {"backspace", "Ctrl+Backspace", gives(ctrl, Key::Backspace)},
    {"arrow left", "Ctrl+ArrowLeft", gives(ctrl, Key::ArrowLeft)},
    {"arrow down", "Ctrl+ArrowDown", gives(ctrl, Key::ArrowDown)},
    {"arrow right", "Ctrl+ArrowRight", gives(ctrl, Key::ArrowRight)},
    {"escape", "Ctrl+Escape", gives(ctrl, Key::Escape)},
    // Function keys
    {"F alone is the letter", "Ctrl+F", gives(ctrl, Key::KeyF)},
    {"f alone is the letter", "Ctrl+f", gives(ctrl, Key::KeyF)},
    {"F1", "Ctrl+F1", gives(ctrl, Key::F1)},
    {"F5", "Ctrl+F5", gives(ctrl, Key::F5)},
    {"F05", "Ctrl+F05", gives(ctrl, Key::F5)},
    {"F0005", "Ctrl+F0005", gives(ctrl, Key::F5)},
    {"F24 parses", "Ctrl+F24", gives(ctrl, Key::F24)},
    {"lower case f5", "Ctrl+f5", unsupported},
    {"F0", "Ctrl+F0", unsupported},
    {"F00", "Ctrl+F00", unsupported},
    {"F25", "Ctrl+F25", unsupported},
    {"F256", "Ctrl+F256", unsupported},
    {"F with many digits", "Ctrl+F99999999999999999999", unsupported},
    {"F minus one", "Ctrl+F-1", unsupported},
    {"plus after F separates", "Ctrl+F+1", unsupported},
    {"F1a", "Ctrl+F1a", unsupported},
    {"F blank digit", "Ctrl+F 1", unsupported},
    {"F with full-width digit", "Ctrl+F\uFF11", unsupported},
    // Unicode white space (the literals are UTF-8)
    {"no-break spaces around tokens", "\u00A0Ctrl\u00A0+\u00A0D\u00A0", gives(ctrl, Key::KeyD)},
    {"ideographic spaces around tokens", "\u3000Ctrl+D\u3000", gives(ctrl, Key::KeyD)},
    {"tab and line feed around tokens", "\tCtrl\n+\rD\v", gives(ctrl, Key::KeyD)},
    {"full-width letters are not folded", "\uFF23\uFF54\uFF52\uFF4C+D", unsupported},
    {"full-width key letter", "Ctrl+\uFF24", unsupported},
    {"blank inside a token stays", "Ct rl+D", unsupported},
    {"zero-width space is no white space", "Ctrl+\u200BD", unsupported},
    // Only A to Z fold
    {"dotted capital I is not folded", "SH\u0130FT+D", unsupported},
};

TEST(ParseChord, TableOfChordTexts) {
  for (const ChordCase& c : chord_cases) {
    // One test runs every row, so the streamed name and text identify which row failed.
    EXPECT_EQ(parse_chord(c.text), c.expected) << c.name << ": \"" << c.text << "\"";
  }
}

TEST(ParseChord, EveryLetterAndDigitInEitherCase) {
  for (int n = 0; n < 26; ++n) {
    // Upper- and lower-case forms of the same letter must map to the same letter_key index n.
    const std::string upper(1, static_cast<char>('A' + n)), lower(1, static_cast<char>('a' + n));
    EXPECT_EQ(parse_chord("Alt+" + upper), gives({Modifier::Alt}, global_hotkey::letter_key(n))) << upper;
    EXPECT_EQ(parse_chord("Alt+" + lower), gives({Modifier::Alt}, global_hotkey::letter_key(n))) << lower;
  }
  for (int n = 0; n < 10; ++n)
    EXPECT_EQ(parse_chord("Alt+" + std::to_string(n)), gives({Modifier::Alt}, global_hotkey::digit_key(n)));
  // std::to_string gives no leading zeros; the leading-zero forms are covered in the table above.
  for (int n = 1; n <= 24; ++n)
    EXPECT_EQ(parse_chord("Alt+F" + std::to_string(n)),
              gives({Modifier::Alt}, global_hotkey::function_key(n)));
}

// Walks the tokens the same way parse_chord does, copying each view into a string so it compares
// with the expected vector.
std::vector<std::string> tokens_of(std::string_view text) {
  std::vector<std::string> tokens;
  for (auto token = next_chord_token(text, 0); token; token = next_chord_token(text, token->next))
    tokens.emplace_back(token->text);
  return tokens;
}

struct TokenCase {
  std::string name;
  std::string text;
  std::vector<std::string> tokens;
};

TEST(NextChordToken, TableOfTokenisations) {
  // "+" alone yields two empty pieces, and both are skipped. An em space and a line separator are
  // trimmed at the ends, while the blank inside "a b" stays.
  const TokenCase cases[] = {
      {"no separator is one piece", "Ctrl", {"Ctrl"}},
      {"separator alone is two empty pieces", "+", {}},
      {"empty text", "", {}},
      {"pieces in text order", "a+b+c", {"a", "b", "c"}},
      {"empty pieces skipped", "++a+++b++", {"a", "b"}},
      {"trimmed at both ends only", " a b +\u2003c\u2028", {"a b", "c"}},
      {"white space pieces skipped", "a+ \t +b", {"a", "b"}},
      {"next line and narrow no-break space", "\u0085a\u202F", {"a"}},
  };
  for (const TokenCase& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.name;
}

// After "D", next is 7, past the text size of 6. Both this position and size plus five must end
// the walk instead of reading out of range.
TEST(NextChordToken, PositionAfterTheLastTokenYieldsNothing) {
  const std::string text = "Ctrl+D";
  auto first = next_chord_token(text, 0);
  ASSERT_TRUE(first);
  auto second = next_chord_token(text, first->next);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "D");
  EXPECT_FALSE(next_chord_token(text, second->next));
  EXPECT_FALSE(next_chord_token(text, text.size() + 5));
}

}  // namespace
}  // namespace norvale::hotkey
