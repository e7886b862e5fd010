// The framework's core without a display, for tests and fuzzers that drive
// whole page messages through admission, argument decoding and the command
// handlers: windows whose native side only records what is asked of it, and
// the GLib main context of the thread that builds it as the main loop.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_core.h"

namespace norvale::webview::testing {

class HeadlessApp {
 public:
  // The calling thread becomes the main thread and holds the default main
  // context until the object is gone. The extensions' setups run here.
  HeadlessApp(std::shared_ptr<const ApplicationContext> context, std::vector<Extension> extensions,
              PageCommandHandler handler);
  ~HeadlessApp();
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  // A window whose page shows `page_url` (a page of the built-in origin or a
  // remote one), as the framework creates it.
  Result<Window> open_window(const std::string& label, const std::string& page_url);
  // Closes every window, as their users would, runs the loop until they are
  // gone, and forgets what the native side was asked until then.
  void close_all_windows();

  struct Answer {
    bool ok = false;
    std::string text;   // JSON text when ok, else the rejection
    bool given = true;  // false: the framework dropped the call unanswered
  };
  // Hands `message` to the framework as the page of window `label` sends it,
  // and runs the main loop until the page is answered.
  Answer send(const std::string& label, std::string_view message);

  // The same in two halves: the message is handed over, and the main loop
  // runs only in wait, so a test can act in between (a page that goes).
  struct Pending;
  std::shared_ptr<Pending> post(const std::string& label, std::string_view message);
  Answer wait(const std::shared_ptr<Pending>& pending);

  // The page of window `label` begins a new document, as a navigation does.
  void reset_page(const std::string& label);

  // The options of every window the native side was asked to create (since
  // the last close_all_windows).
  std::vector<WindowBuilder::Options> created_windows() const;
  App app() const;

  // Runs the main loop until nothing is ready to run.
  static void run_pending();

  struct Recorder;  // what the native side was asked

 private:
  std::shared_ptr<Recorder> recorder_;
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace norvale::webview::testing
