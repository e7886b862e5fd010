#include "norvale/webview_extensions/quit.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace norvale::webview_extensions {
namespace {

struct QuitState {
  std::mutex mutex;
  QuitHook hook;
  std::vector<std::function<void()>> cleanups;
};

QuitState& state() {
  static auto* instance = new QuitState;  // lives until the process ends
  return *instance;
}

}  // namespace

bool set_quit_hook(QuitHook hook) {
  if (!hook) return false;
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (shared.hook) return false;
  shared.hook = std::move(hook);
  return true;
}

void at_quit(std::function<void()> cleanup) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  shared.cleanups.push_back(std::move(cleanup));
}

void request_quit() {
  auto& shared = state();
  QuitHook hook;
  {
    std::lock_guard lock(shared.mutex);
    hook = shared.hook;
  }
  if (hook && hook() == QuitAnswer::cancel) return;

  std::vector<std::function<void()>> cleanups;
  {
    std::lock_guard lock(shared.mutex);
    cleanups.swap(shared.cleanups);
  }
  for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
  // Quitting now means now: no exit request, no static destructors of the
  // toolkit that may still have windows mapped.
  // Not fflush(nullptr): that also locks standard input, which a reader
  // thread may hold while it waits for a line.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

}  // namespace norvale::webview_extensions
