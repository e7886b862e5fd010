// The page command `shell_invoke` and its channels.
#pragma once

#include <string>

#include "channel_request.h"
#include "norvale/webview/command.h"
#include "norvale/webview/tasks.h"
#include "windows.h"

namespace norvale::shell {

// The application's page-command handler: takes "shell_invoke" (starting one
// task per request) and leaves every other name to the framework.
bool shell_invoke_handler(webview::CommandRequest& request);

// One request: reads `channel` and `args` from the argument object, dispatches
// and answers the page. `order` tells when it arrived (windows.h).
webview::Task<void> shell_invoke(webview::CommandRequest request, RequestOrder order);

// Finds the channel and runs its handler.
webview::Task<ChannelAnswer> dispatch_channel(std::string channel, ChannelRequest request);

}  // namespace norvale::shell
