/*
 * Writes a message as one line to standard error and then ends the process, either at once with a
 * chosen exit status or by aborting.
 */
#include "norvale/common/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "norvale/common/io.h"

namespace norvale {

namespace {
void write_line_to_stderr(std::string_view message) {
  // The newline is added to a copy so that message and newline go out in a single write_all call.
  std::string line(message);
  line.push_back('\n');
  (void)write_all(STDERR_FILENO, line);
}
}  // namespace

void exit_with_message(std::string_view message, int status) {
  write_line_to_stderr(message);
  _exit(status);
}

void abort_with_message(std::string_view message) {
  write_line_to_stderr(message);
  std::abort();
}

}  // namespace norvale
