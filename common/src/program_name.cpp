/*
 * Derives a display name from argv[0] by dropping trailing slashes and "/." components, then
 * taking the last path component.
 */
#include "norvale/common/program_name.h"

#include "norvale/common/unicode.h"

namespace norvale {

std::string program_name(std::string_view argv0, std::string_view fallback) {
  std::string_view path = argv0;
  // Trailing slashes and "." components name no file.
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // "/usr/bin/tool/./" loses "/" to become "/usr/bin/tool/.", then "/." to become
    // "/usr/bin/tool", giving "tool".
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A bare "/" leaves last empty, and "." or ".." names no file, so these cases fall back.
  if (last.empty() || last == "." || last == ".." || !is_valid_utf8(last)) return std::string(fallback);
  return std::string(last);
}

}  // namespace norvale
