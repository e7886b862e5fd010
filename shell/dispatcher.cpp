#include "dispatcher.h"

#include <string_view>

#include "channel_args.h"
#include "file_channels.h"
#include "mac_menu.h"
#include "norvale/common/unicode.h"
#include "norvale/shell_config/app_context.h"
#include "norvale/webview/clipboard.h"
#include "pending_imports.h"
#include "page_script.h"
#include "system_open.h"
#include "windows.h"

namespace norvale::shell {

namespace {

using webview::App;
using webview::Task;
using webview::Window;

ChannelAnswer answer(const Json& value) { return JsonText{compact_json(value)}; }

Status clipboard_error_text(Status written) { return written; }

Task<ChannelAnswer> get_version(const App& app) {
  if (const auto* shell = dynamic_cast<const shell_config::FrameworkContext*>(&app.context()))
    co_return answer(shell->context().package.version.text());
  co_return answer(std::string(app.context().version_text()));
}

Task<ChannelAnswer> window_close(const Window& window) {
  auto closed = window.close();
  if (!closed) co_return closed.take_error();
  co_return answer(true);
}

Task<ChannelAnswer> rebuild_menu(const App& app, const Json* arg) {
  static const Json kNull;
  auto applied = apply_menu_json(app, arg != nullptr ? *arg : kNull);
  if (!applied) co_return applied.take_error();
  co_return answer(true);
}

Task<ChannelAnswer> window_minimize(const Window& window) {
  auto minimized = window.minimize();
  if (!minimized) co_return minimized.take_error();
  co_return answer(nullptr);
}

Task<ChannelAnswer> show_main_window(const App& app) {
  auto shown = ensure_main_window(app);
  if (!shown) co_return shown.take_error();
  co_return answer(true);
}

Task<ChannelAnswer> open_external_url(const Json* arg) {
  if (arg != nullptr && arg->is_string() && !arg->get_ref<const std::string&>().empty()) {
    auto opened = open_url(arg->get_ref<const std::string&>());
    if (!opened) co_return opened.take_error();
  }
  co_return answer(true);
}

Task<ChannelAnswer> open_replay(const App& app, const Json* arg, RequestOrder order) {
  auto opened = open_replay_window(app, replay_target_for(arg), order);
  if (!opened) co_return opened.take_error();
  co_return answer(true);
}

Task<ChannelAnswer> window_is_maximized(const Window& window) {
  co_return answer(window.is_maximized().value_or(false));
}

Task<ChannelAnswer> write_clipboard(const Json* arg) {
  auto written = clipboard_error_text(webview::write_clipboard_text(value_text(arg).value_or("")));
  if (!written) co_return written.take_error();
  co_return answer(true);
}

Task<ChannelAnswer> window_toggle_maximize(const Window& window) {
  auto changed = window.is_maximized().value_or(false) ? window.unmaximize() : window.maximize();
  if (!changed) co_return changed.take_error();
  co_return answer(nullptr);
}

Task<ChannelAnswer> take_import(const Json* arg) {
  const std::string key = import_key_arg(arg).value_or("");
  const std::string trimmed(trim_unicode_white_space(key));
  if (trimmed.empty()) co_return JsonText{R"({"ok":false})"};
  auto payload = take_pending_import(trimmed);
  if (!payload) co_return JsonText{R"({"ok":false})"};
  // In place where the reader left room: a recording is not copied again here.
  std::string text = std::move(payload->json);
  text.insert(0, R"({"ok":true,"payload":)");
  text.push_back('}');
  co_return JsonText{std::move(text)};
}

}  // namespace

Task<ChannelAnswer> dispatch_channel(App app, Window window, std::string channel, Json args,
                                     RequestOrder order) {
  Json* arg = args.is_array() && !args.empty() ? &args[0] : nullptr;
  // Tested by length first, then bytes; the names are distinct, so the order
  // decides nothing but speed.
  switch (channel.size()) {
    case 14:
      if (channel == "app:getVersion") co_return co_await get_version(app);
      break;
    case 15:
      if (channel == "app:windowClose") co_return co_await window_close(window);
      if (channel == "app:getPlatform") co_return answer(std::string(shell_platform()));
      if (channel == "app:rebuildMenu") co_return co_await rebuild_menu(app, arg);
      break;
    case 16:
      if (channel == "app:saveTextFile") co_return co_await save_text_file(app, arg);
      break;
    case 18:
      if (channel == "app:windowMinimize") co_return co_await window_minimize(window);
      if (channel == "app:showMainWindow") co_return co_await show_main_window(app);
      break;
    case 19:
      if (channel == "app:openExternalUrl") co_return co_await open_external_url(arg);
      break;
    case 20:
      if (channel == "app:openReplayWindow") co_return co_await open_replay(app, arg, order);
      break;
    case 21:
      if (channel == "app:windowIsMaximized") co_return co_await window_is_maximized(window);
      break;
    case 22:
      if (channel == "app:writeClipboardText") co_return co_await write_clipboard(arg);
      break;
    case 24:
      if (channel == "app:windowToggleMaximize") co_return co_await window_toggle_maximize(window);
      if (channel == "replay:takePendingImport") co_return co_await take_import(arg);
      break;
    case 26:
      if (channel == "app:openLocalRecordingFile") co_return co_await open_local_recording_file(app, arg);
      break;
    default:
      break;
  }
  co_return Error{"[norvale-shell] unsupported channel: " + channel};
}

Task<void> shell_invoke(webview::CommandRequest request, RequestOrder order) {
  auto responder = request.take_responder();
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
  auto dispatch = dispatch_channel(request.app(), request.window(), channel->get<std::string>(),
                                   std::move(*args), order);
  auto answered = co_await std::move(dispatch);
  if (answered) responder.resolve_json_text(std::move(answered->text));
  else responder.reject(answered.error());
}

bool shell_invoke_handler(webview::CommandRequest& request) {
  if (request.command() != "shell_invoke") return false;
  // Here, in the order the pages sent them; the tasks may run in another.
  auto task = shell_invoke(std::move(request), take_request_order());
  webview::spawn(std::move(task));
  return true;
}

}  // namespace norvale::shell
