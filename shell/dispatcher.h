// The page command `shell_invoke` and its channels.
#pragma once

#include <string>

#include "norvale/common/result.h"
#include "norvale/webview/app.h"
#include "norvale/webview/command.h"
#include "norvale/webview/tasks.h"
#include "replay_payload.h"
#include "windows.h"

namespace norvale::shell {

// An answer as compact JSON text: recordings travel through here, and text
// avoids building a tree of their events.
struct JsonText {
  std::string text;
};
using ChannelAnswer = Result<JsonText>;

// One request on a channel, as its handler gets it.
struct ChannelRequest {
  webview::App app;
  webview::Window window;  // the window of the page that asked
  nlohmann::json args;     // the request's argument list
  RequestOrder order;      // when it arrived (windows.h)

  // The first argument, which is the one the handlers read; null when the
  // list is empty.
  nlohmann::json* arg() { return args.is_array() && !args.empty() ? &args[0] : nullptr; }
};

// The answer of "replay:takePendingImport" that hands `payload` over, and
// how many characters it takes on its way to the page.
std::string taken_import_answer(ReplayPayload payload);
std::size_t taken_import_answer_characters(const ReplayPayload& payload);

// The application's page-command handler: takes "shell_invoke" (starting one
// task per request) and leaves every other name to the framework.
bool shell_invoke_handler(webview::CommandRequest& request);

// One request: reads `channel` and `args` from the argument object, dispatches
// and answers the page. `order` tells when it arrived (windows.h).
webview::Task<void> shell_invoke(webview::CommandRequest request, RequestOrder order);

// Finds the channel and runs its handler.
webview::Task<ChannelAnswer> dispatch_channel(std::string channel, ChannelRequest request);

}  // namespace norvale::shell
