// The URL opener (extension "shell"): opens URLs with the desktop's default
// handler and shows files in the file manager.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "norvale/common/result.h"

namespace norvale::webview_extensions {

inline constexpr std::string_view kOpenerExtensionName = "shell";

// Which URLs the page command may open, from the extension's settings JSON.
class OpenerScope {
 public:
  // {"open": true} enables the default scope; no settings, or anything else,
  // leaves the page command unavailable.
  static OpenerScope from_settings(std::optional<std::string_view> settings_json);

  bool enabled() const { return enabled_; }
  // The default scope: "mailto:", "tel:", "http://" or "https://", then a word
  // character (ASCII letter, digit or "_"), then at least one more character
  // that is not a line break. Looks at no more than the first few bytes, so a
  // URL of any length is answered at once.
  bool allows(std::string_view url) const;

 private:
  bool enabled_ = false;
};

// Opens `url` with the desktop's default handler for its scheme, without
// waiting for the program it starts. The text is only ever the item to open:
// GIO hands a handler URIs, so a text beginning with "-" becomes no option of
// anything (it has no scheme and fails). The error is the system's description.
Status open_url(std::string_view url);

// Shows `path` selected in the file manager (org.freedesktop.FileManager1), or,
// where there is none or it refuses, opens the folder that holds it. Returns
// at once; the file manager's answer is taken on the main loop, so a slow one
// delays nothing. Fails only for a path in no folder.
Status reveal_file(const std::filesystem::path& path);

}  // namespace norvale::webview_extensions
