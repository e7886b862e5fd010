/*
 * Turns a Key into its UI Events `code` text by indexing a fixed table with the enumerator's
 * integer value, so the table's order and length are tied to the Key enum and key_count.
 */
#include "norvale/global_hotkey/key_chord.h"

#include <array>

namespace norvale::global_hotkey {

namespace {
// Entries follow the Key enumerators one for one; a key added to the enum without its name here at
// the same place would give every later key its neighbour's name.
constexpr std::array<std::string_view, key_count> code_names = {
    "Digit0", "Digit1",  "Digit2",   "Digit3",    "Digit4",    "Digit5",    "Digit6",     "Digit7", "Digit8",
    "Digit9", "KeyA",    "KeyB",     "KeyC",      "KeyD",      "KeyE",      "KeyF",       "KeyG",   "KeyH",
    "KeyI",   "KeyJ",    "KeyK",     "KeyL",      "KeyM",      "KeyN",      "KeyO",       "KeyP",   "KeyQ",
    "KeyR",   "KeyS",    "KeyT",     "KeyU",      "KeyV",      "KeyW",      "KeyX",       "KeyY",   "KeyZ",
    "Tab",    "End",     "Home",     "Comma",     "Enter",     "Space",     "Period",     "Delete", "PageUp",
    "Insert", "ArrowUp", "PageDown", "Backspace", "ArrowLeft", "ArrowDown", "ArrowRight", "Escape", "F1",
    "F2",     "F3",      "F4",       "F5",        "F6",        "F7",        "F8",         "F9",     "F10",
    "F11",    "F12",     "F13",      "F14",       "F15",       "F16",       "F17",        "F18",    "F19",
    "F20",    "F21",     "F22",      "F23",       "F24",
};
}  // namespace

// The key must be one of the listed enumerators: its value, 0 for Digit0 up to key_count - 1 for
// F24, is used directly as the index.
std::string_view key_code_name(Key key) { return code_names[static_cast<std::size_t>(key)]; }

}  // namespace norvale::global_hotkey
