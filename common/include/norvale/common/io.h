// File-descriptor output that finishes what it starts.
#pragma once

#include <string_view>

#include "norvale/common/result.h"

namespace norvale {

// Writes every byte of `data` to `fd`: continues after partial writes, repeats on
// EINTR, and treats a write that makes no progress as a failure. The error text
// is the system's description of errno.
Status write_all(int fd, std::string_view data);

// Writes one log line to standard error: "[<program name>] ", `text` and a
// line feed, in one piece; a failure to write is ignored.
void log_line(std::string_view text);

// strerror(errno) as a std::string, thread-safe.
std::string errno_text(int error_number);

}  // namespace norvale
