// A whole page message on the framework's command path, as a page of one of
// the shell's windows sends it: admission by the shell's own permission set,
// the argument decoding, the framework's window and event commands (window
// options included), the extensions (the URL opener's scope among them) and
// the shell's channel dispatcher with its argument helpers.
//
// Input: one byte that chooses the calling window and its page, then page
// messages ("<command name as JSON>\n<arguments as JSON>", or the parts of
// one, "#part ..."), separated by the byte 0x1E; a message "#reset" stands
// for the page beginning a new document.
//
// Every message runs on a thread with the stack the shell's main thread has
// (the soft stack limit), which owns the main loop there. The desktop is made
// harmless: no display (clipboard, panels and menus answer their error), no
// session bus and no application to open URLs with.
#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dispatcher.h"
#include "headless_app.h"
#include "norvale/common/fatal.h"
#include "norvale/common/unicode.h"
#include "norvale/shell_config/app_context.h"
#include "norvale/webview_extensions/extensions.h"

namespace {

using norvale::webview::testing::HeadlessApp;

struct Caller {
  const char* label;
  const char* page;
};
// The shell's windows on their pages, and callers the permission set refuses.
constexpr Caller kCallers[] = {
    {"main", "http://127.0.0.1:9374/"},
    {"replay", "http://localhost:9374/#/replay-session?standalone=1"},
    {"main", "trellis://localhost/index.html"},
    {"main", "https://127.0.0.1:9374/"},
    {"replay", "http://example.com/"},
    {"other", "http://127.0.0.1:9374/"},
};

void make_desktop_harmless() {
  char folder[] = "/tmp/fuzz-shell-command-XXXXXX";
  if (mkdtemp(folder) == nullptr) norvale::abort_with_message("cannot make a scratch folder");
  for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
    setenv(name, folder, 1);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "BROWSER", "NORVALE_CORE_URL", "NORVALE_CORE_HOST",
                           "NORVALE_CORE_PORT"})
    unsetenv(name);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  setenv("GIO_USE_VFS", "local", 1);
}

// The thread that stands for the shell's main thread: it builds the
// application once and then runs one message at a time for the fuzzer.
class MainThread {
 public:
  MainThread() {
    rlimit limit{};
    std::size_t stack = 8u << 20;
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) stack = limit.rlim_cur;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &MainThread::run, this) != 0)
      norvale::abort_with_message("cannot start the main thread");
    pthread_attr_destroy(&attributes);
    pthread_detach(thread);
  }

  void handle(std::string_view input) {
    std::unique_lock lock(mutex_);
    input_ = input;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !input_; });
  }

 private:
  static void* run(void* self) {
    static_cast<MainThread*>(self)->serve();
    return nullptr;
  }

  void serve() {
    auto context = std::make_shared<const norvale::shell_config::FrameworkContext>(
        norvale::shell_config::app_context(norvale::shell_config::builtin_asset_table()));
    std::vector<norvale::webview::Extension> extensions;
    extensions.push_back(norvale::webview_extensions::opener_extension());
    extensions.push_back(norvale::webview_extensions::clipboard_extension());
    extensions.push_back(norvale::webview_extensions::dialog_extension());
    HeadlessApp app(context, std::move(extensions), norvale::shell::shell_invoke_handler);
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return input_.has_value(); });
      one_message(app, *input_);
      input_.reset();
      changed_.notify_all();
    }
  }

  static void one_message(HeadlessApp& app, std::string_view input) {
    if (input.empty()) return;
    const Caller& caller = kCallers[static_cast<unsigned char>(input[0]) % std::size(kCallers)];
    app.close_all_windows();
    if (!app.open_window(caller.label, caller.page)) std::abort();
    std::string_view messages = input.substr(1);
    for (;;) {
      const std::size_t end = std::min(messages.find('\x1E'), messages.size());
      const std::string_view message = messages.substr(0, end);
      if (message == "#reset") {
        app.reset_page(caller.label);
      } else {
        const auto answer = app.send(caller.label, message);
        // A page's promise resolves with JSON text, or rejects with a text;
        // only a call of a document that is gone may go unanswered.
        if (answer.given && answer.ok && !nlohmann::json::accept(answer.text)) std::abort();
        if (answer.given && !answer.ok && answer.text.empty()) std::abort();
      }
      if (end == messages.size()) break;
      messages.remove_prefix(end + 1);
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> input_;
};

MainThread* main_thread = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_desktop_harmless();
  main_thread = new MainThread;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  main_thread->handle({reinterpret_cast<const char*>(data), size});
  return 0;
}
