/*
 * Opens a URL or reveals a file through the platform opener, prefixing any failure with the action
 * that was attempted.
 */
#include "system_open.h"

#include "norvale/webview_extensions/opener.h"

namespace norvale::shell {

Status open_url(std::string_view url) {
  auto opened = webview_extensions::open_url(url);
  if (!opened) return Error{"failed to open URL: " + opened.error()};
  return {};
}

Status reveal_file(const std::filesystem::path& path) {
  auto revealed = webview_extensions::reveal_file(path);
  if (!revealed) return Error{"failed to reveal file: " + revealed.error()};
  return {};
}

}  // namespace norvale::shell
