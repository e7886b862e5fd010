/*
 * Turns errno values into text and writes whole buffers to descriptors, retrying after EINTR and
 * after partial writes. log_line builds on write_all to put one line, tagged with the program's
 * short name, on standard error.
 */
#include "norvale/common/io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace norvale {

std::string errno_text(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return text;
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error{errno_text(errno)};
    }
    // A write of zero bytes with data left is reported as a failure, since looping on it could
    // never finish.
    if (written == 0) return Error{"failed to write whole buffer"};
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void log_line(std::string_view text) {
  std::string line = "[";
  // For text "ready" in a program whose short name is srv, the line is "[srv] ready\n".
  line.append(program_invocation_short_name).append("] ").append(text).push_back('\n');
  (void)write_all(2, line);
}

}  // namespace norvale
