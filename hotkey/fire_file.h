// The fire file: rewritten with the current Unix time in milliseconds at every
// press and release of the chord.
#pragma once

#include <string>
#include <string_view>

namespace norvale::hotkey {

// Milliseconds since 1970-01-01 00:00:00 UTC, 0 for a clock set before then.
// 128 bits so that no clock reading can overflow it.
__extension__ using UnixMillis = unsigned __int128;

UnixMillis unix_millis_now();

// Decimal digits, most significant first, no sign, no leading zeros ("0" for 0).
std::string format_unix_millis(UnixMillis millis);

// Replaces the file's content with `digits`. Every failure is swallowed: the
// event is lost and the next one tries again from scratch.
void write_fire_file(const std::string& path, std::string_view digits);

}  // namespace norvale::hotkey
