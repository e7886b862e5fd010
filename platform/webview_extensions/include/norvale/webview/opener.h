// The URL opener (extension "shell"): opens URLs with the desktop's default
// handler and shows files in the file manager.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "norvale/common/result.h"

namespace norvale::webview {

inline constexpr std::string_view kOpenerExtensionName = "shell";

// What a page may open through the page command plugin:shell|open when the
// extension's setting "open" is true.
inline constexpr std::string_view kDefaultOpenPattern =
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// Which URLs the page command may open, from the extension's settings JSON.
class OpenerScope {
 public:
  // {"open": true} enables the default pattern; no settings, or anything else,
  // leaves the page command unavailable.
  static OpenerScope from_settings(std::optional<std::string_view> settings_json);

  bool enabled() const { return enabled_; }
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

}  // namespace norvale::webview
