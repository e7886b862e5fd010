/*
 * Creates and raises the shell's two webview windows. Each is built from a fixed set of attributes
 * (label, title, inner size, minimum inner size) as a resizable, undecorated window with the page
 * script installed. The look-up and the creation both run on the main thread through run_on_main,
 * so finding no window and creating one happen as one step. Replay requests carry an order number,
 * and replay_moved_by, used only on the main thread, drops any request older than the last one
 * that moved the window.
 */
#include "windows.h"

#include <atomic>
#include <string>

#include "core_address.h"
#include "norvale/common/json_text.h"
#include "norvale/event_loop/main_thread.h"
#include "norvale/url/url.h"
#include "page_script.h"

namespace norvale::shell {

namespace {

struct WindowAttributes {
  std::string_view label;
  std::string_view title;
  double width, height;
  double min_width, min_height;
};

// The main window's minimum of 900 by 600 is the inner size its page reports when the window is
// dragged to its smallest.
constexpr WindowAttributes kMainWindow{kMainLabel, "Norvale", 1280, 800, 900, 600};
constexpr WindowAttributes kReplayWindow{kReplayLabel, "Norvale Replay", 1100, 720, 640, 480};

// Post-increment hands out 1, 2, 3 and so on, atomically, so requests on any thread each get a
// distinct, growing number.
std::atomic<RequestOrder> next_request_order{1};
// The request that moved the window "replay" last. Main thread only.
RequestOrder replay_moved_by = 0;

Status create_window(const webview::App& app, const WindowAttributes& attributes, const url::Url& page) {
  auto window =
      webview::WindowBuilder(app, std::string(attributes.label), webview::WebviewUrl::external(page))
          .title(std::string(attributes.title))
          .inner_size(attributes.width, attributes.height)
          .min_inner_size(attributes.min_width, attributes.min_height)
          .resizable(true)
          .decorations(false)
          .disable_drag_drop_handler()
          .initialization_script(build_page_script())
          .build();
  // Only the outcome is returned; both functions find the window again later by its label through
  // get_window.
  if (!window) return window.take_error();
  return {};
}

}  // namespace

RequestOrder take_request_order() { return next_request_order++; }

Status ensure_main_window(const webview::App& app) {
  return event_loop::run_on_main([&]() -> Status {
    if (auto main = app.get_window(kMainLabel)) {
      // Secondary operations never fail the request: the window is there.
      (void)main->unminimize();
      (void)main->show();
      (void)main->set_focus();
      return {};
    }
    auto address = url::Url::parse(resolve_core_url());
    if (!address) return address.take_error();
    return create_window(app, kMainWindow, *address);
  });
}

Status open_replay_window(const webview::App& app, std::string_view target, RequestOrder order) {
  // The address is built and parsed before the main thread is involved, so a bad target fails
  // without touching any window.
  const std::string url_text = replay_url_text(target, resolve_core_url());
  auto address = url::Url::parse(url_text);
  if (!address) return address.take_error();

  return event_loop::run_on_main([&]() -> Status {
    // An equal order passes. For example, with orders 5 and 3 served in that order, 3 is below 5
    // and returns success without moving the window.
    if (order < replay_moved_by) return {};
    replay_moved_by = order;
    if (auto replay = app.get_window(kReplayLabel)) {
      // location.replace keeps the document when only the fragment changes,
      // which every replay target does on the same core.
      (void)replay->eval("window.location.replace(" + json_string_literal(url_text) + ")");
      (void)replay->show();
      (void)replay->set_focus();
      return {};
    }
    return create_window(app, kReplayWindow, *address);
  });
}

}  // namespace norvale::shell
