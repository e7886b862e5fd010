// The shell's two windows on the core's pages.
#pragma once

#include <string_view>

#include "norvale/common/result.h"
#include "norvale/webview/app.h"

namespace norvale::shell {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kReplayLabel = "replay";

// Raises the window "main" (un-minimise, show, focus; failures ignored), or
// creates it at the core address. Fails with the URL parser's message when the
// core address is not an absolute URL, or with the framework's text. Any thread.
Status ensure_main_window(const webview::App& app);

// Sends the window "replay" to `target` (a core path or a full web address),
// or creates it there. Any thread.
Status open_replay_window(const webview::App& app, std::string_view target);

}  // namespace norvale::shell
