/*
 * Serves the page command "shell_invoke" by routing it to named channels. shell_invoke_handler
 * claims the command, stamps it with a request order and spawns a shell_invoke task. That task
 * checks that `channel` is a string and `args` an array, builds a ChannelRequest, and awaits
 * dispatch_channel. dispatch_channel finds the name in kChannels and runs either a handler that
 * answers at once or one that suspends. A JSON-text answer resolves the responder taken from the
 * request, and an error rejects it.
 */
#include "dispatcher.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <variant>

#include "channel_args.h"
#include "file_channels.h"
#include "mac_menu.h"
#include "norvale/common/json_text.h"
#include "norvale/common/unicode.h"
#include "norvale/shell_config/app_context.h"
#include "norvale/webview_extensions/clipboard.h"
#include "pending_imports.h"
#include "page_script.h"
#include "system_open.h"
#include "windows.h"

namespace norvale::shell {

namespace {

using webview::App;
using webview::Task;
using webview::Window;

// The value is serialised once into JSON text, which the responder later passes to the page as is.
ChannelAnswer answer(const Json& value) { return JsonText{json_text(value)}; }

// A failed status becomes the answer's error, so the page sees a rejection instead of the value.
ChannelAnswer answer_or_error(Status status, const Json& value) {
  if (!status) return status.take_error();
  return answer(value);
}

// Takes the package version when the app's context is the shell's framework context, and otherwise
// the context's own version text.
ChannelAnswer get_version(ChannelRequest& request) {
  if (const auto* shell = dynamic_cast<const shell_config::FrameworkContext*>(&request.app.context()))
    return answer(shell->context().package.version.text());
  return answer(std::string(request.app.context().version_text()));
}

ChannelAnswer get_platform(ChannelRequest&) { return answer(std::string(shell_platform())); }

ChannelAnswer window_close(ChannelRequest& request) { return answer_or_error(request.window.close(), true); }

ChannelAnswer rebuild_menu(ChannelRequest& request) {
  // A missing argument goes to apply_menu_json as JSON null.
  static const Json kNull;
  const Json* arg = request.arg();
  return answer_or_error(apply_menu_json(request.app, arg != nullptr ? *arg : kNull), true);
}

ChannelAnswer window_minimize(ChannelRequest& request) {
  return answer_or_error(request.window.minimize(), nullptr);
}

ChannelAnswer show_main_window(ChannelRequest& request) {
  return answer_or_error(ensure_main_window(request.app), true);
}

// A missing, non-string or empty argument still answers true without opening anything.
ChannelAnswer open_external_url(ChannelRequest& request) {
  const Json* arg = request.arg();
  if (arg != nullptr && arg->is_string() && !arg->get_ref<const std::string&>().empty())
    return answer_or_error(open_url(arg->get_ref<const std::string&>()), true);
  return answer(true);
}

ChannelAnswer open_replay(ChannelRequest& request) {
  const std::string target = replay_target_for(request.arg());
  return answer_or_error(open_replay_window(request.app, target, request.order), true);
}

ChannelAnswer window_is_maximized(ChannelRequest& request) {
  // A state that cannot be read answers false.
  return answer(request.window.is_maximized().value_or(false));
}

ChannelAnswer write_clipboard(ChannelRequest& request) {
  // An argument without text writes the empty string.
  return answer_or_error(webview_extensions::write_clipboard_text(value_text(request.arg()).value_or("")),
                         true);
}

ChannelAnswer window_toggle_maximize(ChannelRequest& request) {
  const Window& window = request.window;
  // An unknown state counts as not maximized, so the toggle then maximizes.
  const bool maximized = window.is_maximized().value_or(false);
  return answer_or_error(maximized ? window.unmaximize() : window.maximize(), nullptr);
}

ChannelAnswer take_import(ChannelRequest& request) {
  // A blank key, or one with no pending import, answers {"ok":false}, and only a trimmed non-empty
  // key reaches the store.
  const std::string key = import_key_arg(request.arg()).value_or("");
  const std::string trimmed(trim_unicode_white_space(key));
  if (trimmed.empty()) return JsonText{R"({"ok":false})"};
  auto payload = take_pending_import(trimmed);
  if (!payload) return JsonText{R"({"ok":false})"};
  return JsonText{taken_import_answer(std::move(*payload))};
}

// A handler answers at once, or, when it waits for the user, as a task.
using AnswersAtOnce = ChannelAnswer (*)(ChannelRequest&);
using Suspends = Task<ChannelAnswer> (*)(ChannelRequest);

// A table entry that pairs an exact channel name with its handler.
struct Channel {
  std::string_view name;
  std::variant<AnswersAtOnce, Suspends> handler;
};

// Searched linearly with a case-sensitive exact match; if a name appeared twice, the first entry
// would win.
const Channel kChannels[] = {
    {"app:getVersion", get_version},
    {"app:getPlatform", get_platform},
    {"app:windowClose", window_close},
    {"app:windowMinimize", window_minimize},
    {"app:windowIsMaximized", window_is_maximized},
    {"app:windowToggleMaximize", window_toggle_maximize},
    {"app:showMainWindow", show_main_window},
    {"app:writeClipboardText", write_clipboard},
    {"app:openExternalUrl", open_external_url},
    {"app:rebuildMenu", rebuild_menu},
    {"app:openReplayWindow", open_replay},
    {"app:saveTextFile", save_text_file},
    {"app:openLocalRecordingFile", open_local_recording_file},
    {"replay:takePendingImport", take_import},
};

}  // namespace

Task<ChannelAnswer> dispatch_channel(std::string channel, ChannelRequest request) {
  const auto* found = std::find_if(std::begin(kChannels), std::end(kChannels),
                                   [&](const Channel& entry) { return entry.name == channel; });
  // An unknown name becomes an error that quotes it, and the page sees it as a rejection.
  if (found == std::end(kChannels)) co_return Error{"[norvale-shell] unsupported channel: " + channel};
  // Handlers that answer at once borrow the request, while suspending ones take it by move.
  if (const auto* at_once = std::get_if<AnswersAtOnce>(&found->handler)) co_return (*at_once)(request);
  // Named, not a temporary: GCC 12 destroys temporaries of a co_await
  // expression twice.
  auto task = std::get<Suspends>(found->handler)(std::move(request));
  co_return co_await std::move(task);
}

Task<void> shell_invoke(webview::CommandRequest request, RequestOrder order) {
  auto responder = request.take_responder();
  // A reference into the request: the `args` member is moved out below, so it must not be read
  // afterwards.
  Json& request_args = request.args();
  auto channel = request_args.find("channel");
  if (channel == request_args.end() || !channel->is_string()) {
    responder.reject("invalid args `channel` for command `shell_invoke`: expected a string");
    co_return;
  }
  auto args = request_args.find("args");
  if (args == request_args.end() || !args->is_array()) {
    responder.reject("invalid args `args` for command `shell_invoke`: expected an array");
    co_return;
  }
  // The task is made first and awaited by name: GCC 12 destroys temporaries
  // of a co_await expression twice.
  auto dispatch = dispatch_channel(channel->get<std::string>(),
                                   ChannelRequest{request.app(), request.window(), std::move(*args), order});
  auto answered = co_await std::move(dispatch);
  // On success the JSON text is handed over unchanged, and on error the message rejects.
  if (answered) responder.resolve_json_text(std::move(answered->text));
  else responder.reject(answered.error());
}

bool shell_invoke_handler(webview::CommandRequest& request) {
  // Returning false leaves every other command to the framework's own handlers.
  if (request.command() != "shell_invoke") return false;
  // Here, in the order the pages sent them; the tasks may run in another.
  auto task = shell_invoke(std::move(request), take_request_order());
  // The task runs detached, so this handler returns before the page is answered.
  webview::spawn(std::move(task));
  return true;
}

}  // namespace norvale::shell
