// The shell's two windows on the core's pages.
#pragma once

#include <cstdint>
#include <string_view>

#include "norvale/common/result.h"
#include "norvale/webview/app.h"

namespace norvale::shell {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kReplayLabel = "replay";

// The order in which requests reached the shell: a number taken when a
// request arrives, larger for every later one. Any thread.
using RequestOrder = std::uint64_t;
RequestOrder take_request_order();

// Raises the window "main" (un-minimise, show, focus; failures ignored), or
// creates it at the core address. Fails with the URL parser's message when the
// core address is not an absolute URL, or with the framework's text. Any
// thread; the look-up and the creation are one step on the main thread, so
// calls at the same moment all succeed with one window.
Status ensure_main_window(const webview::App& app);

// Sends the window "replay" to `target` (a core path or a full web address),
// or creates it there. Any thread. Requests take effect in the order they
// arrived, whichever is served first: one that arrived before the request that
// moved the window last changes nothing and succeeds, so the window ends on
// the target of the last request.
Status open_replay_window(const webview::App& app, std::string_view target,
                          RequestOrder order = take_request_order());

}  // namespace norvale::shell
