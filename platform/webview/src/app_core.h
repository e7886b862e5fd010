// The platform-independent heart of the framework: windows by label, the
// command bridge (admission, routing, the framework's own commands), event
// listeners of pages, and the run events. The backend (gtk/) fills in the
// native hooks and calls in here from the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge.h"
#include "norvale/webview/app.h"

namespace norvale::webview::detail {

// Native side of one window; every call happens on the main thread.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual bool is_maximized() = 0;
  virtual bool is_minimized() = 0;
  virtual bool is_visible() = 0;
  virtual void close() = 0;
  virtual void start_dragging() = 0;
  // In the page's own world, or in the framework's world (relay.js).
  virtual void eval(const std::string& script, bool framework_world) = 0;
  virtual std::string url() = 0;
};

class AppBackend {
 public:
  virtual ~AppBackend() = default;
  virtual Result<std::unique_ptr<WindowBackend>> create_window(const std::shared_ptr<WindowShared>& window,
                                                               const WindowBuilder::Options& options) = 0;
  // Runs the loop until `quit`; returns the exit code.
  virtual int run_loop() = 0;
  virtual void quit_loop(int code) = 0;
  virtual void* native_application() = 0;
};

// A page message arriving in parts (PageMessagePart): admitted with its first
// part, its arguments read on a worker as the parts come.
struct IncomingMessage {
  struct Reading;
  std::string command;
  std::uint64_t count = 0;
  std::vector<std::uint64_t> lengths;
  std::uint64_t next = 1;     // the index of the part expected next
  std::uint64_t segment = 0;  // the segment of the last part
  std::shared_ptr<Reading> reading;
};

struct WindowShared {
  std::string label;
  std::shared_ptr<AppCore> app;
  // Main thread only. Null once the window is gone.
  std::unique_ptr<WindowBackend> backend;
  // The calling page's origin, kept current by the backend as the URL changes.
  PageOriginInfo origin;
  // Main thread only: messages in parts by token, and the number of the
  // document shown (a message of an earlier document goes nowhere).
  std::map<std::uint64_t, IncomingMessage> incoming;
  std::uint64_t document = 0;
};

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  std::shared_ptr<const ApplicationContext> context;
  std::vector<Extension> extensions;
  std::function<Status(App&)> setup_hook;
  PageCommandHandler command_handler;
  std::unique_ptr<AppBackend> backend;

  // --- windows (any thread) ---
  std::optional<Window> find_window(std::string_view label) const;
  std::vector<Window> all_windows() const;
  // Main thread.
  Result<Window> create_window(const WindowBuilder::Options& options);
  // Main thread: the backend reports a window that is gone.
  void window_destroyed(const std::shared_ptr<WindowShared>& window);

  // --- the command bridge (main thread) ---
  void handle_page_message(const std::shared_ptr<WindowShared>& window, std::string_view message,
                           std::unique_ptr<ReplySink> sink);

  // A webview began a new document: its old listeners are gone.
  void page_reset(const std::string& label);

  // --- events ---
  // Any thread; validates, then delivers on the main thread.
  Status emit(std::string_view event, const nlohmann::json& payload, std::optional<std::string> target_label);
  std::uint64_t listen_in_process(std::string event, App::EventListener listener);
  void unlisten_in_process(std::uint64_t id);

  // --- run events (main thread) ---
  void set_run_handler(App::RunEventHandler handler) { run_handler_ = std::move(handler); }
  void raise(RunEvent& event);
  void raise_window_event(const std::string& label, WindowEventKind kind, std::vector<std::string> urls = {});
  // Any thread.
  void request_exit(std::optional<int> code);
  void add_menu_listener(App::MenuEventListener listener);
  void dispatch_menu_event(const std::string& menu_id);
  // Main thread, once the loop is ready: extension setups, the setup hook, ready.
  void start();

 private:
  void deliver_on_main(const std::string& event, const std::string& payload_json,
                       const std::optional<std::string>& target_label);
  // The refusal of `command` from `window`'s page, if it is not admitted.
  std::optional<std::string> refusal(const WindowShared& window, const std::string& command) const;
  void receive_part(const std::shared_ptr<WindowShared>& window, PageMessagePart part,
                    std::unique_ptr<ReplySink> sink);
  // Hands an admitted command with its arguments to its handler.
  void route(const std::shared_ptr<WindowShared>& window, const std::string& command, nlohmann::json args,
             std::unique_ptr<ReplySink> sink);
  bool handle_framework_command(std::string_view area, std::string_view name, CommandRequest& request);
  void handle_event_command(std::string_view name, CommandRequest& request);
  void handle_window_command(std::string_view name, CommandRequest& request);

  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WindowShared>> windows_;  // in creation order

  ListenerRegistry page_listeners_;  // main thread only

  std::mutex in_process_mutex_;
  std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<App::EventListener>>> in_process_;
  std::atomic<std::uint64_t> next_in_process_id_{1};

  App::RunEventHandler run_handler_;
  std::vector<App::MenuEventListener> menu_listeners_;  // main thread only
};

}  // namespace norvale::webview::detail
