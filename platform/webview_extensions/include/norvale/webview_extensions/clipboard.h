// The clipboard service (extension "clipboard-manager").
#pragma once

#include <string_view>

#include "norvale/common/result.h"

namespace norvale::webview_extensions {

inline constexpr std::string_view kClipboardExtensionName = "clipboard-manager";

// Puts `text` (UTF-8) on the system clipboard as plain text, the empty text
// and U+0000 included. The application keeps offering it until something else
// takes the clipboard; when the application ends, the clipboard manager of
// the desktop takes it over (hand_clipboard_to_manager). Callable from any
// thread; the write happens on the main thread, which the caller waits for.
Status write_clipboard_text(std::string_view text);

// Gives what this application put on the clipboard to the desktop's
// clipboard manager, so it outlives the process; waits until the manager has
// it (or gives up after GTK's time-out). Does nothing when no manager runs.
// Every road out of the application calls it (the clipboard extension).
// Main thread, also once the event loop has ended.
void hand_clipboard_to_manager();

}  // namespace norvale::webview_extensions
