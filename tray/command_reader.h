// The standard-input reader thread: reads, parses and validates one command
// per line and posts what is valid to the main thread.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "app_event.h"

namespace norvale::tray {

// The next line of `in` without its line feed, and a carriage return directly
// before the line feed removed too; a last line without a line feed comes back
// unchanged. Nothing at the end of input or when reading fails. The caller
// holds the stream's lock.
std::optional<std::string> read_line_unlocked(std::FILE* in, std::string& buffer);

// Body of the reader thread. Never returns: the end of input, a failed read, a
// line that is not valid UTF-8 and a post the loop refuses end the process
// with status 0 at once.
[[noreturn]] void read_commands(EventLoopProxy proxy);

}  // namespace norvale::tray
