#include "norvale/webview/application_delegate.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace norvale::webview {
namespace {

struct DelegateState {
  std::mutex mutex;
  std::map<std::string, DelegateClass::Method, std::less<>> methods;
  std::vector<std::function<void()>> cleanups;
};

DelegateState& state() {
  static DelegateState* instance = new DelegateState;  // lives until the process ends
  return *instance;
}

}  // namespace

bool DelegateClass::add_method(std::string_view selector, Method method) {
  if (selector.empty() || !method) return false;
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  return shared.methods.emplace(std::string(selector), std::move(method)).second;
}

DelegateClass* find_delegate_class(std::string_view name) {
  static DelegateClass* delegate_class = new DelegateClass;
  return name == kApplicationDelegateClassName ? delegate_class : nullptr;
}

void at_termination(std::function<void()> cleanup) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  shared.cleanups.push_back(std::move(cleanup));
}

void request_termination() {
  auto& shared = state();
  DelegateClass::Method should_terminate;
  {
    std::lock_guard lock(shared.mutex);
    auto found = shared.methods.find(kShouldTerminateSelector);
    if (found != shared.methods.end()) should_terminate = found->second;
  }
  if (should_terminate && should_terminate(nullptr) == kTerminateCancel) return;

  std::vector<std::function<void()>> cleanups;
  {
    std::lock_guard lock(shared.mutex);
    cleanups.swap(shared.cleanups);
  }
  for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
  // Terminating now means now: no exit request, no static destructors of the
  // toolkit that may still have windows mapped.
  // Not fflush(nullptr): that also locks standard input, which a reader
  // thread may hold while it waits for a line.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

}  // namespace norvale::webview
