// XKB names of physical key positions ("AC01" is the key right of Caps Lock),
// the X11 counterpart of the UI Events `code` values.
#pragma once

#include <string_view>

#include "norvale/global_hotkey/key_chord.h"

namespace norvale::global_hotkey {

// The XKB key name (at most four characters) of the key's position on a
// PC keyboard. Every key has one.
std::string_view xkb_key_name(Key key);

}  // namespace norvale::global_hotkey
