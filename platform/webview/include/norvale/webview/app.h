// The application: built once from a context, extensions and two hooks, then
// given the main thread for the rest of the process's life.
//
//   auto app = AppBuilder()
//                  .extension(single_instance_extension(...))
//                  .page_command_handler(handle_command)
//                  .setup(setup_app)
//                  .build(context);        // Result<App>
//   std::move(*app).run(on_run_event);     // never returns
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvale/common/result.h"
#include "norvale/event_loop/activation_policy.h"
#include "norvale/webview/command.h"
#include "norvale/webview/context.h"
#include "norvale/webview/window.h"

namespace norvale::webview {

// The framework's own version, answered by "plugin:app|trellis_version".
inline constexpr std::string_view kFrameworkVersion = "1.0.0";

enum class RunEventKind {
  ready,           // the setup hooks have run; the loop is running
  resumed,         // the loop resumed after a suspension (not raised on Linux)
  loop_idle,       // a pass of the loop found nothing else to do
  exit_requested,  // the last window closed, or App::exit was called
  exit,            // the loop is ending; the process ends after this
  reopen,          // the application was activated again while running (not raised on Linux)
  window_event,    // something happened to a window (`window_event`, `label`)
  webview_event,   // something happened to a webview (`label`)
  opened_urls,     // the system asked the application to open `urls`
  menu_event,      // a menu item was clicked (`menu_id`)
};

enum class WindowEventKind {
  close_requested,
  destroyed,
  focused,
  unfocused,
  resized,
  drag_drop,  // files dropped on the webview (`urls`), with the framework's handler on
};

class RunEvent {
 public:
  explicit RunEvent(RunEventKind kind) : kind(kind) {}

  RunEventKind kind;
  std::optional<int> exit_code;      // exit_requested: absent when the last window closed
  bool has_visible_windows = false;  // reopen
  std::string label;                 // window_event, webview_event
  WindowEventKind window_event = WindowEventKind::focused;
  std::string menu_id;            // menu_event
  std::vector<std::string> urls;  // opened_urls, drag_drop

  // exit_requested only: keeps the application running.
  void prevent_exit() { exit_prevented_ = true; }
  bool exit_prevented() const { return exit_prevented_; }

 private:
  bool exit_prevented_ = false;
};

// A handle on the running application; cheap to copy, usable from any thread.
class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core);

  const ApplicationContext& context() const;

  // Looks a window up by its label.
  std::optional<Window> get_window(std::string_view label) const;
  std::vector<Window> windows() const;

  // Sends `event` with `payload` (as JSON) to every listener in every page of
  // every window, then to the listeners inside the process. A name outside
  // the event-name rule sends nothing and answers an error.
  Status emit(std::string_view event, const nlohmann::json& payload) const;
  // The same, for the page of the window labelled `label` only.
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) const;

  // Listeners inside the process; they run on the main thread.
  using EventListener = std::function<void(const nlohmann::json& payload)>;
  std::uint64_t listen(std::string event, EventListener listener) const;
  void unlisten(std::uint64_t id) const;

  // Raises an exit request with `code`; unless the run-event callback prevents
  // it, the loop ends and the process exits with `code`.
  void exit(int code) const;

  // Accepted; nothing to do on Linux (activation_policy.h).
  Status set_activation_policy(event_loop::ActivationPolicy policy) const;

  // Menu clicks. The menu layer reports each click with `dispatch_menu_event`
  // (main thread); the framework hands it to every listener added here, in
  // order, and then to the run-event callback as a menu event.
  using MenuEventListener = std::function<void(const App& app, const std::string& menu_id)>;
  void on_menu_event(MenuEventListener listener) const;
  void dispatch_menu_event(const std::string& menu_id) const;

  // Gives the main thread to the event loop. Never returns: when the loop
  // ends the process exits with the code of the exit request.
  using RunEventHandler = std::function<void(const App& app, RunEvent& event)>;
  [[noreturn]] void run(RunEventHandler on_event) &&;

  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  std::shared_ptr<detail::AppCore> core_;
};

// A named part of the framework added by the application: its page commands
// are "plugin:<name>|<command>".
struct Extension {
  std::string name;
  // Runs once on the main thread before the application's own setup hook, in
  // the order the extensions were added; an error stops the process.
  std::function<Status(App& app)> setup;
  // Handles this extension's page commands (after the admission check);
  // `request.command_in_area()` is the part after "|". Same contract as
  // PageCommandHandler.
  PageCommandHandler on_command;
  // Runs in the top frame of every page at document start, after the global
  // page API scripts. Scripts that belong to the global page API are listed by
  // the context instead and must not be repeated here.
  std::string page_script;
  // Sees every run event before the application's callback.
  std::function<void(const App& app, RunEvent& event)> on_run_event;
};

class AppBuilder {
 public:
  AppBuilder();  // the framework's defaults
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  // Extensions keep the order in which they are added; names are unique.
  AppBuilder& extension(Extension extension);
  // Runs once on the main thread when the loop is ready, before the ready
  // event; an error stops the process with "Failed to setup app: " and the text.
  AppBuilder& setup(std::function<Status(App& app)> hook);
  // Handles page commands without the "plugin:" prefix.
  AppBuilder& page_command_handler(PageCommandHandler handler);

  // Builds the application on the calling thread, which becomes the main
  // thread. Fails with a display text (no display, a bad extension name).
  Result<App> build(std::shared_ptr<const ApplicationContext> context);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace norvale::webview
