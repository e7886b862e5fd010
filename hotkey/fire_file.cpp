#include "fire_file.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "norvale/common/io.h"

namespace norvale::hotkey {

UnixMillis unix_millis_now() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
  return static_cast<UnixMillis>(now.tv_sec) * 1000 + static_cast<UnixMillis>(now.tv_nsec / 1000000);
}

std::string format_unix_millis(UnixMillis millis) {
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(millis % 10)));
    millis /= 10;
  } while (millis != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

void write_fire_file(const std::string& path, std::string_view digits) {
  // A fresh descriptor per event: the core may replace or remove the file
  // between events, and a relative path follows the current directory.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  (void)write_all(fd, digits);
  close(fd);
}

}  // namespace norvale::hotkey
