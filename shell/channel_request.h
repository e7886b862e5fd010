// What a channel's handler gets and gives back: the request of one page and
// its answer as JSON text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "norvale/common/result.h"
#include "norvale/webview/app.h"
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

}  // namespace norvale::shell
