// XKB names of physical key positions ("AC01" is the key right of Caps Lock),
// the X11 counterpart of the UI Events `code` values.
#pragma once

#include <string_view>

#include "norvale/platform/hotkey/key_chord.h"

namespace norvale::platform::x11 {

// The XKB key name (at most four characters) of the key's position on a
// PC keyboard. Every key has one.
std::string_view xkb_key_name(Key key);

}  // namespace norvale::platform::x11
