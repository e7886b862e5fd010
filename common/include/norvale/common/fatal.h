// The one way a program stops because the behaviour says it stops.
#pragma once

#include <string_view>

namespace norvale {

// Writes `message` and a line feed to standard error, then exits with `status`
// without running atexit handlers or static destructors.
[[noreturn]] void exit_with_message(std::string_view message, int status);

// Writes `message` and a line feed to standard error, then aborts: no hook,
// destructor or exit handler runs.
[[noreturn]] void abort_with_message(std::string_view message);

}  // namespace norvale
