#include "xkb_key_names.h"

#include <array>

namespace norvale::global_hotkey {

namespace {
// Indexed by Key; letters and digits by their row (AE digits, AD top letters,
// AC home row, AB bottom row) and column.
// clang-format off
constexpr std::array<std::string_view, key_count> names = {
    // Digit0 .. Digit9
    "AE10", "AE01", "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09",
    // KeyA .. KeyM
    "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08", "AC07", "AC08",
    "AC09", "AB07",
    // KeyN .. KeyZ
    "AB06", "AD09", "AD10", "AD01", "AD04", "AC02", "AD05", "AD07", "AB04", "AD02", "AB02",
    "AD06", "AB01",
    // Tab End Home Comma Enter Space Period Delete PageUp
    "TAB", "END", "HOME", "AB08", "RTRN", "SPCE", "AB09", "DELE", "PGUP",
    // Insert ArrowUp PageDown Backspace ArrowLeft ArrowDown ArrowRight Escape
    "INS", "UP", "PGDN", "BKSP", "LEFT", "DOWN", "RGHT", "ESC",
    // F1 .. F24
    "FK01", "FK02", "FK03", "FK04", "FK05", "FK06", "FK07", "FK08", "FK09", "FK10", "FK11",
    "FK12", "FK13", "FK14", "FK15", "FK16", "FK17", "FK18", "FK19", "FK20", "FK21", "FK22",
    "FK23", "FK24",
};
// clang-format on
}  // namespace

std::string_view xkb_key_name(Key key) { return names[static_cast<std::size_t>(key)]; }

}  // namespace norvale::global_hotkey
