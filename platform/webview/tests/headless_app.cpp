/*
 * Implements HeadlessApp by giving the framework's AppCore a backend that only records what it is
 * asked. That way page messages pass through the real core on a GLib main context the test drives
 * itself. A message goes in through post, which hands the core an AnswerSink tied to a shared
 * Pending. The sink stores the answer, sets the flag and wakes the default context, and wait
 * iterates that context until the flag is set. Closing a window only posts its destruction to the
 * loop, so close_all_windows runs pending work before it clears the record.
 */
#include "headless_app.h"

#include <glib.h>

#include <atomic>
#include <mutex>

#include "backend.h"
#include "norvale/event_loop/main_thread.h"

namespace norvale::webview::testing {

// Shared by shared_ptr between HeadlessApp and the backend; the mutex guards `created`, which
// create_window appends to and created_windows copies.
struct HeadlessApp::Recorder {
  std::mutex mutex;
  std::vector<WindowBuilder::Options> created;
};

namespace {

// The native side of a window: it shows `url` and does as it is told.
class RecordingWindow final : public detail::WindowBackend {
 public:
  RecordingWindow(std::weak_ptr<detail::WindowShared> shared, std::string url)
      : shared_(std::move(shared)), url_(std::move(url)) {}

  void show() override { visible_ = true; }
  void hide() override { visible_ = false; }
  void set_focus() override {}
  void minimize() override { minimized_ = true; }
  void unminimize() override { minimized_ = false; }
  void maximize() override { maximized_ = true; }
  void unmaximize() override { maximized_ = false; }
  bool is_maximized() override { return maximized_; }
  bool is_minimized() override { return minimized_; }
  bool is_visible() override { return visible_; }
  void close() override {
    // Gone on a later pass of the loop, as a toolkit window is: the caller
    // still stands in this object.
    event_loop::post_to_main([shared = shared_] {
      // Nothing happens if the window is already freed or its backend cleared by the time the
      // posted task runs.
      if (auto window = shared.lock(); window && window->backend) window->app->window_destroyed(window);
    });
  }
  void start_dragging() override {}
  void eval(const std::string&, bool) override {}
  std::string url() override { return url_; }

 private:
  std::weak_ptr<detail::WindowShared> shared_;
  std::string url_;
  // Windows start visible, so is_visible is true before show is ever called.
  bool visible_ = true;
  bool minimized_ = false;
  bool maximized_ = false;
};

class RecordingBackend final : public detail::AppBackend {
 public:
  explicit RecordingBackend(std::shared_ptr<HeadlessApp::Recorder> recorder)
      : recorder_(std::move(recorder)) {}

  Result<std::unique_ptr<detail::WindowBackend>> create_window(
      const std::shared_ptr<detail::WindowShared>& window, const WindowBuilder::Options& options) override {
    std::lock_guard lock(recorder_->mutex);
    recorder_->created.push_back(options);
    // Records the origin of the requested URL on the shared window state when the native side is
    // created.
    window->origin = detail::page_origin_of(options.url);
    return std::unique_ptr<detail::WindowBackend>(std::make_unique<RecordingWindow>(window, options.url));
  }
  // The loop is never run here; tests drive the default main context themselves through send, wait
  // and run_pending.
  int run_loop() override { return 0; }
  void quit_loop(int) override {}
  void* native_application() override { return nullptr; }

 private:
  std::shared_ptr<HeadlessApp::Recorder> recorder_;
};

}  // namespace

// `answered` is atomic because wait reads it without the mutex, while `answer` is written under
// the mutex before the flag is set.
struct HeadlessApp::Pending {
  std::mutex mutex;
  std::atomic<bool> answered{false};
  HeadlessApp::Answer answer;
};

namespace {

class AnswerSink final : public detail::ReplySink {
 public:
  explicit AnswerSink(std::shared_ptr<HeadlessApp::Pending> state) : state_(std::move(state)) {}
  // A sink the framework lets go of without an answer leaves the call unanswered.
  ~AnswerSink() override {
    // deliver already ran, so its answer stands.
    if (state_->answered) return;
    {
      std::lock_guard lock(state_->mutex);
      // `given` false marks a call the framework dropped without answering.
      state_->answer = {false, {}, false};
    }
    state_->answered = true;
    // The wakeup makes wait's blocking iteration return so it sees the flag.
    g_main_context_wakeup(nullptr);
  }
  void deliver(bool ok, std::string text) override {
    {
      std::lock_guard lock(state_->mutex);
      state_->answer = {ok, std::move(text)};
    }
    state_->answered = true;
    g_main_context_wakeup(nullptr);
  }

 private:
  std::shared_ptr<HeadlessApp::Pending> state_;
};

}  // namespace

HeadlessApp::HeadlessApp(std::shared_ptr<const ApplicationContext> context, std::vector<Extension> extensions,
                         PageCommandHandler handler)
    : recorder_(std::make_shared<Recorder>()), core_(std::make_shared<detail::AppCore>()) {
  // Acquiring the default context makes this thread its owner, so iterations here may dispatch;
  // the destructor releases it.
  event_loop::mark_main_thread();
  g_main_context_acquire(g_main_context_default());
  core_->context = std::move(context);
  core_->extensions = std::move(extensions);
  core_->command_handler = std::move(handler);
  core_->backend = std::make_unique<RecordingBackend>(recorder_);
  core_->start();
}

HeadlessApp::~HeadlessApp() {
  // Windows are closed while the context is still held, so their posted destruction can run.
  close_all_windows();
  g_main_context_release(g_main_context_default());
}

Result<Window> HeadlessApp::open_window(const std::string& label, const std::string& page_url) {
  WindowBuilder::Options options;
  options.label = label;
  options.url = page_url;
  return core_->create_window(options);
}

void HeadlessApp::close_all_windows() {
  for (const auto& window : core_->all_windows()) {
    // Windows whose backend is already gone are skipped.
    if (window.shared()->backend) window.shared()->backend->close();
  }
  // The destructions that close posted run here, before the record is cleared.
  run_pending();
  std::lock_guard lock(recorder_->mutex);
  recorder_->created.clear();
}

HeadlessApp::Answer HeadlessApp::send(const std::string& label, std::string_view message) {
  return wait(post(label, message));
}

std::shared_ptr<HeadlessApp::Pending> HeadlessApp::post(const std::string& label, std::string_view message) {
  auto state = std::make_shared<Pending>();
  auto window = core_->find_window(label);
  // An unknown label is answered at once, so wait returns without iterating.
  if (!window) {
    state->answer = {false, "no window labelled " + label};
    state->answered = true;
    return state;
  }
  core_->handle_page_message(window->shared(), message, std::make_unique<AnswerSink>(state));
  return state;
}

HeadlessApp::Answer HeadlessApp::wait(const std::shared_ptr<Pending>& state) {
  while (!state->answered) g_main_context_iteration(nullptr, TRUE);
  // Work posted while the message was handled also runs before the answer is returned.
  run_pending();
  std::lock_guard lock(state->mutex);
  return state->answer;
}

void HeadlessApp::reset_page(const std::string& label) { core_->page_reset(label); }

std::vector<WindowBuilder::Options> HeadlessApp::created_windows() const {
  std::lock_guard lock(recorder_->mutex);
  return recorder_->created;
}

App HeadlessApp::app() const { return App(core_); }

void HeadlessApp::run_pending() {
  // With may_block false each iteration dispatches what is ready and reports whether it dispatched
  // anything, so the loop stops once the context is idle.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace norvale::webview::testing
