/*
 * Checks the two Key-indexed name tables: spot checks tie known keys to both their UI Events code
 * name and their XKB position, a sweep over every Key value requires each XKB name to be
 * non-empty, at most four characters and unique and each code name to be unique, and the range
 * helpers must land on the keys their numbers name.
 */
#include "xkb_key_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace norvale::global_hotkey {
namespace {

// One key with the two names it must have.
struct KeyPosition {
  Key key;
  std::string_view code_name;
  std::string_view xkb_name;
};

// Spot checks across every row of the keyboard and every named key group.
const KeyPosition key_positions[] = {
    {Key::Digit1, "Digit1", "AE01"},
    {Key::Digit9, "Digit9", "AE09"},
    {Key::Digit0, "Digit0", "AE10"},
    {Key::KeyQ, "KeyQ", "AD01"},
    {Key::KeyP, "KeyP", "AD10"},
    {Key::KeyA, "KeyA", "AC01"},
    {Key::KeyD, "KeyD", "AC03"},
    {Key::KeyL, "KeyL", "AC09"},
    {Key::KeyZ, "KeyZ", "AB01"},
    {Key::KeyM, "KeyM", "AB07"},
    {Key::Comma, "Comma", "AB08"},
    {Key::Period, "Period", "AB09"},
    {Key::Enter, "Enter", "RTRN"},
    {Key::Backspace, "Backspace", "BKSP"},
    {Key::Delete, "Delete", "DELE"},
    {Key::Insert, "Insert", "INS"},
    {Key::Tab, "Tab", "TAB"},
    {Key::Space, "Space", "SPCE"},
    {Key::Escape, "Escape", "ESC"},
    {Key::Home, "Home", "HOME"},
    {Key::End, "End", "END"},
    {Key::PageUp, "PageUp", "PGUP"},
    {Key::PageDown, "PageDown", "PGDN"},
    {Key::ArrowUp, "ArrowUp", "UP"},
    {Key::ArrowDown, "ArrowDown", "DOWN"},
    {Key::ArrowLeft, "ArrowLeft", "LEFT"},
    {Key::ArrowRight, "ArrowRight", "RGHT"},
    {Key::F1, "F1", "FK01"},
    {Key::F12, "F12", "FK12"},
    {Key::F13, "F13", "FK13"},
    {Key::F20, "F20", "FK20"},
    {Key::F24, "F24", "FK24"},
};

// The XKB check carries the code name in its message, so a failure says which key was wrong.
TEST(HotkeyKeyNames, CodeAndXkbNamesOfKnownPositions) {
  for (const KeyPosition& p : key_positions) {
    EXPECT_EQ(key_code_name(p.key), p.code_name);
    EXPECT_EQ(xkb_key_name(p.key), p.xkb_name) << p.code_name;
  }
}

// std::set::insert returns false on a repeat, so any duplicated or shifted entry in either table
// fails here; four characters is the XkbKeyNameLength the manager compares with strnlen.
TEST(HotkeyKeyNames, EveryKeyHasItsOwnCodeNameAndPosition) {
  std::set<std::string_view> code_names, xkb_names;
  for (int i = 0; i < key_count; ++i) {
    const Key key = static_cast<Key>(i);
    const std::string_view xkb = xkb_key_name(key);
    EXPECT_FALSE(xkb.empty());
    EXPECT_LE(xkb.size(), 4u);
    EXPECT_TRUE(code_names.insert(key_code_name(key)).second) << key_code_name(key);
    EXPECT_TRUE(xkb_names.insert(xkb).second) << xkb;
  }
}

// function_key counts from 1, so n runs from 1 to 24; for example, 13 must give "F13".
TEST(HotkeyKeyNames, RangeHelpersMatchTheNamedKeys) {
  for (int n = 0; n < 10; ++n) EXPECT_EQ(key_code_name(digit_key(n)), "Digit" + std::to_string(n));
  for (int n = 0; n < 26; ++n)
    EXPECT_EQ(key_code_name(letter_key(n)), std::string("Key") + static_cast<char>('A' + n));
  for (int n = 1; n <= 24; ++n) EXPECT_EQ(key_code_name(function_key(n)), "F" + std::to_string(n));
}

}  // namespace
}  // namespace norvale::global_hotkey
