// The public handles: thin wrappers that carry each call to the core, on the
// main thread where the call touches native objects.
#include <unistd.h>

#include <cstdio>

#include "app_core.h"
#include "ascii_json.h"
#include "backend.h"
#include "norvale/common/embedded_file.h"
#include "norvale/common/json_text.h"
#include "norvale/event_loop/main_thread.h"
#include "norvale/webview/app.h"
#include "norvale/webview/events.h"
#include "norvale/webview/local_origin.h"
#include "norvale/webview/page_api.h"

NORVALE_EMBEDDED_FILE(norvale_webview_page_api_js);

namespace norvale::webview {

// A view over the embedded script's bytes and size, made without copying them.
std::string_view page_api_script() {
  return {reinterpret_cast<const char*>(norvale_webview_page_api_js), norvale_webview_page_api_js_size};
}

// Labels follow exactly the same rule as event names.
bool is_valid_window_label(std::string_view label) { return is_valid_event_name(label); }

// ---- WebviewUrl ----

WebviewUrl WebviewUrl::app(std::string path) {
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return WebviewUrl(std::string(kLocalOriginPrefix) + path);
}

WebviewUrl WebviewUrl::external(const url::Url& url) { return WebviewUrl(std::string(url.href())); }

// ---- Window ----

namespace {

std::string closed_text(const detail::WindowShared& shared) {
  return "window " + shared.label + " is closed";
}

// run_on_main blocks the caller until the lambda has run, which is why capturing by reference
// works. The backend is checked on the main thread, where the action runs, so a window closed
// before its turn answers the closed text instead of reaching a null backend.
template <typename F>
Status on_window(const std::shared_ptr<detail::WindowShared>& shared, F action) {
  return event_loop::run_on_main([&]() -> Status {
    if (!shared->backend) return Error{closed_text(*shared)};
    action(*shared->backend);
    return {};
  });
}

template <typename F>
Result<bool> query_window(const std::shared_ptr<detail::WindowShared>& shared, F query) {
  return event_loop::run_on_main([&]() -> Result<bool> {
    if (!shared->backend) return Error{closed_text(*shared)};
    return query(*shared->backend);
  });
}

}  // namespace

Window::Window(std::shared_ptr<detail::WindowShared> shared) : shared_(std::move(shared)) {}

const std::string& Window::label() const { return shared_->label; }
App Window::app() const { return App(shared_->app); }

Status Window::show() const {
  return on_window(shared_, [](auto& w) { w.show(); });
}
Status Window::hide() const {
  return on_window(shared_, [](auto& w) { w.hide(); });
}
Status Window::set_focus() const {
  return on_window(shared_, [](auto& w) { w.set_focus(); });
}
Status Window::minimize() const {
  return on_window(shared_, [](auto& w) { w.minimize(); });
}
Status Window::unminimize() const {
  return on_window(shared_, [](auto& w) { w.unminimize(); });
}
Status Window::maximize() const {
  return on_window(shared_, [](auto& w) { w.maximize(); });
}
Status Window::unmaximize() const {
  return on_window(shared_, [](auto& w) { w.unmaximize(); });
}
Status Window::toggle_maximize() const {
  // The state is read and acted on within one main-thread turn, so no other main-thread work falls
  // between the read and the change.
  return on_window(shared_, [](auto& w) { w.is_maximized() ? w.unmaximize() : w.maximize(); });
}
Status Window::close() const {
  return on_window(shared_, [](auto& w) { w.close(); });
}
Status Window::start_dragging() const {
  return on_window(shared_, [](auto& w) { w.start_dragging(); });
}
Result<bool> Window::is_maximized() const {
  return query_window(shared_, [](auto& w) { return w.is_maximized(); });
}
Result<bool> Window::is_minimized() const {
  return query_window(shared_, [](auto& w) { return w.is_minimized(); });
}
Result<bool> Window::is_visible() const {
  return query_window(shared_, [](auto& w) { return w.is_visible(); });
}
// The script is captured by reference; the caller waits in run_on_main, so the script outlives its
// use.
Status Window::eval(std::string script) const {
  return on_window(shared_, [&](auto& w) { w.eval(script, false); });
}
Result<std::string> Window::url() const {
  return event_loop::run_on_main([&]() -> Result<std::string> {
    if (!shared_->backend) return Error{closed_text(*shared_)};
    return shared_->backend->url();
  });
}
// Goes to the core with this window's label as the target. deliver_on_main returns before
// in-process listeners when a target is set, so they are not called.
Status Window::emit(std::string_view event, const nlohmann::json& payload) const {
  return shared_->app->emit(event, payload, shared_->label);
}

// ---- WindowBuilder ----

WindowBuilder::WindowBuilder(const App& app, std::string label, const WebviewUrl& url) : core_(app.core()) {
  options_.label = std::move(label);
  // Only the URL text is kept, so the WebviewUrl may be destroyed after construction.
  options_.url = url.text();
}

WindowBuilder& WindowBuilder::title(std::string title) {
  options_.title = std::move(title);
  return *this;
}
WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  options_.inner_size = {width, height};
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  options_.min_inner_size = LogicalSize{width, height};
  return *this;
}
WindowBuilder& WindowBuilder::resizable(bool resizable) {
  options_.resizable = resizable;
  return *this;
}
WindowBuilder& WindowBuilder::decorations(bool decorations) {
  options_.decorations = decorations;
  return *this;
}
WindowBuilder& WindowBuilder::visible(bool visible) {
  options_.visible = visible;
  return *this;
}
WindowBuilder& WindowBuilder::disable_drag_drop_handler() {
  options_.drag_drop_handler = false;
  return *this;
}
WindowBuilder& WindowBuilder::initialization_script(std::string script) {
  options_.initialization_scripts.push_back(std::move(script));
  return *this;
}

// options_ stays in the builder, so build may run again; because the label is then taken, a second
// build fails.
Result<Window> WindowBuilder::build() {
  return event_loop::run_on_main([&]() -> Result<Window> { return core_->create_window(options_); });
}

// ---- Responder and CommandRequest ----

std::optional<std::size_t> answer_past_limit(std::string_view json_text, std::size_t other_characters) {
  // Cheap test first: when the other characters fit and the JSON text is at most a sixth of the
  // room left, nothing is measured. Dividing the room avoids multiplying a large size. Otherwise
  // the ASCII length is measured exactly. Example, if the limit were 600 with no other characters:
  // 100 bytes pass unmeasured, while 150 bytes are measured.
  if (other_characters <= kMaxAnswerCharacters &&
      json_text.size() <= (kMaxAnswerCharacters - other_characters) / 6)
    return std::nullopt;
  const std::size_t characters = other_characters + ascii_json_size(json_text);
  if (characters <= kMaxAnswerCharacters) return std::nullopt;
  return characters;
}

std::string answer_too_long_text(std::size_t characters) {
  return "the answer is too long for the page: " + std::to_string(characters) +
         " characters of JSON text, at most " + std::to_string(kMaxAnswerCharacters);
}

Responder::Responder(std::string command, std::unique_ptr<detail::ReplySink> sink)
    : command_(std::move(command)), sink_(std::move(sink)) {}

// A sink that is still unanswered is rejected before it is overwritten, so the page's promise for
// that command still settles.
Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) reject("command " + command_ + " ended without an answer");
    command_ = std::move(other.command_);
    sink_ = std::move(other.sink_);
  }
  return *this;
}

// A responder dropped without an answer rejects, so the page's promise for the command is settled
// all the same.
Responder::~Responder() {
  if (sink_) reject("command " + command_ + " ended without an answer");
}

void Responder::resolve(const nlohmann::json& value) {
  if (!sink_) return;
  resolve_json_text(json_text(value));
}

void Responder::resolve_json_text(std::string json_text) {
  if (!sink_) return;
  // The sink is moved out before delivering, so sink_ is already empty if delivery leads back
  // here, and any later resolve or reject does nothing.
  auto sink = std::move(sink_);
  sink->deliver(true, std::move(json_text));
}

void Responder::reject(std::string text) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink->deliver(false, std::move(text));
}

CommandRequest::CommandRequest(std::string command, nlohmann::json args, Window window, Responder responder)
    : command_(std::move(command)),
      args_(std::move(args)),
      window_(std::move(window)),
      responder_(std::move(responder)) {}

// For a command that split_plugin_command splits, this is the name part (listen for
// plugin:event|listen); any other command is returned whole.
std::string_view CommandRequest::command_in_area() const {
  auto plugin = detail::split_plugin_command(command_);
  return plugin ? plugin->name : std::string_view(command_);
}

App CommandRequest::app() const { return window_.app(); }

// ---- App ----

App::App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

// context is not null here, because build refuses a null one before the core exists.
const ApplicationContext& App::context() const { return *core_->context; }

std::optional<Window> App::get_window(std::string_view label) const { return core_->find_window(label); }
std::vector<Window> App::windows() const { return core_->all_windows(); }

// With no target, page listeners in every window and the in-process listeners all get the event.
Status App::emit(std::string_view event, const nlohmann::json& payload) const {
  return core_->emit(event, payload, std::nullopt);
}

Status App::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) const {
  return core_->emit(event, payload, std::string(label));
}

std::uint64_t App::listen(std::string event, EventListener listener) const {
  return core_->listen_in_process(std::move(event), std::move(listener));
}

void App::unlisten(std::uint64_t id) const { core_->unlisten_in_process(id); }

void App::exit(int code) const { core_->request_exit(code); }

// Accepts any policy, does nothing and reports success.
Status App::set_activation_policy(event_loop::ActivationPolicy) const { return {}; }

// Carried to the main thread, where the menu listener list lives. The listener is moved inside the
// lambda while the caller waits, so the by-reference capture still refers to it.
void App::on_menu_event(MenuEventListener listener) const {
  event_loop::run_on_main([&] { core_->add_menu_listener(std::move(listener)); });
}

void App::dispatch_menu_event(const std::string& menu_id) const {
  event_loop::run_on_main([&] { core_->dispatch_menu_event(menu_id); });
}

// Consumes the App. It blocks in the backend's loop until the loop quits, raises the exit event
// with the loop's code, flushes the standard streams, and ends the process with that code without
// returning.
void App::run(RunEventHandler on_event) && {
  core_->set_run_handler(std::move(on_event));
  int code = core_->backend->run_loop();
  RunEvent exit_event(RunEventKind::exit);
  exit_event.exit_code = code;
  core_->raise(exit_event);
  // Workers may still wait on the main thread; nothing may wait on them now.
  // Not fflush(nullptr): that also locks stdin, which a reader may hold.
  std::fflush(stdout);
  std::fflush(stderr);
  // _exit skips static destructors and atexit handlers, so no teardown runs that could wait on a
  // worker.
  _exit(code);
}

// ---- AppBuilder ----

struct AppBuilder::Parts {
  std::vector<Extension> extensions;
  std::function<Status(App&)> setup;
  PageCommandHandler handler;
};

AppBuilder::AppBuilder() : parts_(std::make_unique<Parts>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::extension(Extension extension) {
  parts_->extensions.push_back(std::move(extension));
  return *this;
}

AppBuilder& AppBuilder::setup(std::function<Status(App&)> hook) {
  parts_->setup = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::page_command_handler(PageCommandHandler handler) {
  parts_->handler = std::move(handler);
  return *this;
}

// Every extension is validated before any state is touched, so a refused build marks no thread and
// creates no core.
Result<App> AppBuilder::build(std::shared_ptr<const ApplicationContext> context) {
  if (!context) return Error{"no application context"};
  for (std::size_t i = 0; i < parts_->extensions.size(); ++i) {
    const auto& name = parts_->extensions[i].name;
    // Example: "my-ext" passes, while "a:b" is refused even though it meets the event-name rule.
    if (name.empty() || !is_valid_event_name(name) || name.find('|') != std::string::npos ||
        name.find(':') != std::string::npos) {
      return Error{"invalid extension name: " + name};
    }
    // These are the areas that handle_framework_command serves before any extension is asked.
    if (name == "event" || name == "window" || name == "app") {
      return Error{"extension name reserved by the framework: " + name};
    }
    // A second extension with the same name is refused even when everything else about it differs.
    for (std::size_t j = 0; j < i; ++j) {
      if (parts_->extensions[j].name == name) return Error{"extension added twice: " + name};
    }
  }
  // The calling thread is marked as main before the backend is made; run_on_main, post_to_main and
  // is_main_thread refer to it.
  event_loop::mark_main_thread();
  auto core = std::make_shared<detail::AppCore>();
  core->context = std::move(context);
  core->extensions = std::move(parts_->extensions);
  core->setup_hook = std::move(parts_->setup);
  core->command_handler = std::move(parts_->handler);
  auto backend = detail::make_native_backend(core);
  // A failed backend drops the new core along with the extensions and hooks moved into it, so this
  // builder has nothing left to build with.
  if (!backend) return backend.take_error();
  core->backend = std::move(*backend);
  return App(std::move(core));
}

}  // namespace norvale::webview
