// The clipboard service (extension "clipboard-manager").
#pragma once

#include <string_view>

#include "norvale/common/result.h"

namespace norvale::webview {

inline constexpr std::string_view kClipboardExtensionName = "clipboard-manager";

// Puts `text` (UTF-8) on the system clipboard as plain text, the empty text
// included. The application keeps offering it until something else takes the
// clipboard or the process ends. Callable from any thread; the write happens
// on the main thread, which the caller waits for.
Status write_clipboard_text(std::string_view text);

}  // namespace norvale::webview
