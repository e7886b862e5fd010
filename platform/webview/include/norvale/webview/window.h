// Windows: one webview each, labelled; built and driven from any thread.
//
// Every operation is carried to the main thread (the caller waits for it) and
// answers success or an error with a display text. A handle outlives its
// window safely: once the window is closed, operations answer "window {label}
// is closed".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvale/common/result.h"
#include "norvale/url/url.h"

namespace norvale::webview {

class App;
namespace detail {
struct WindowShared;
class AppCore;
}  // namespace detail

// What a new webview shows first: a page of the built-in table (served under
// kLocalOriginPrefix) or a remote page.
class WebviewUrl {
 public:
  static WebviewUrl app(std::string path);  // "/index.html"
  static WebviewUrl external(const url::Url& url);
  // The URL text the webview loads.
  const std::string& text() const { return text_; }

 private:
  explicit WebviewUrl(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

class Window {
 public:
  explicit Window(std::shared_ptr<detail::WindowShared> shared);

  // The window's label; its webview has the same label.
  const std::string& label() const;
  App app() const;

  Status show() const;
  Status hide() const;
  Status set_focus() const;
  Status minimize() const;
  Status unminimize() const;
  Status maximize() const;
  Status unmaximize() const;
  Status toggle_maximize() const;
  Result<bool> is_maximized() const;
  Result<bool> is_minimized() const;
  Result<bool> is_visible() const;
  // Asks the window to close, as the user would; the last closed window raises
  // the exit request.
  Status close() const;
  // Starts moving the window with the pointer (for pages of frameless windows
  // that draw their own title bar).
  Status start_dragging() const;
  // Runs `script` in the page's top frame and does not wait for its outcome.
  Status eval(std::string script) const;
  // The URL the webview shows now.
  Result<std::string> url() const;
  // Sends an event to the listeners of this window's page only.
  Status emit(std::string_view event, const nlohmann::json& payload) const;

  const std::shared_ptr<detail::WindowShared>& shared() const { return shared_; }

 private:
  std::shared_ptr<detail::WindowShared> shared_;
};

// Sizes are logical pixels (before the display's scale factor).
struct LogicalSize {
  double width = 0;
  double height = 0;
};

class WindowBuilder {
 public:
  WindowBuilder(const App& app, std::string label, const WebviewUrl& url);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& resizable(bool resizable);
  WindowBuilder& decorations(bool decorations);
  WindowBuilder& visible(bool visible);
  // Without the framework's handler, files dragged onto the webview are left
  // to the page; with it (the default) the framework takes the drop and
  // reports the files as a window event.
  WindowBuilder& disable_drag_drop_handler();
  // Runs in the top frame at the start of every document, before the page's
  // own scripts; frames inside the page do not get it.
  WindowBuilder& initialization_script(std::string script);

  // Creates the window (on the main thread; any thread may call). Fails when
  // the label is taken or not a valid label.
  Result<Window> build();

  struct Options {
    std::string label;
    std::string url;
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool drag_drop_handler = true;
    std::vector<std::string> initialization_scripts;
  };

 private:
  std::shared_ptr<detail::AppCore> core_;
  Options options_;
};

// Window labels hold only ASCII letters, digits, "-", "/", ":" and "_".
bool is_valid_window_label(std::string_view label);

}  // namespace norvale::webview
