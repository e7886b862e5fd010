// The one way a program stops because the behaviour says it stops.
#pragma once

#include <string_view>

namespace norvale {

// Writes `message` and a line feed to standard error, then exits with `status`
// without running atexit handlers or static destructors.
[[noreturn]] void exit_with_message(std::string_view message, int status);

// The status of a program that stops because it cannot start (no display,
// a configuration it cannot use): its message says why, and nothing is
// left to debug, so it leaves no core dump.
inline constexpr int kCannotStartStatus = 1;

// Writes `message` and a line feed to standard error, then aborts: no hook,
// destructor or exit handler runs. For a broken invariant, where a core dump
// helps whoever debugs it.
[[noreturn]] void abort_with_message(std::string_view message);

}  // namespace norvale
