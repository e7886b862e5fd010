#include "norvale/event_loop/event_loop.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "norvale/event_loop/main_thread.h"

namespace norvale::event_loop::detail {

struct LoopCore::Impl {
  std::vector<std::function<void()>> exit_hooks;
  // Set once the loop runs; a batch posted before that waits for it.
  const std::function<bool()>* drain = nullptr;
  bool stop = false;

  void take_batch() {
    if (drain && (*drain)()) stop = true;
  }
};

LoopCore::LoopCore() : impl_(std::make_shared<Impl>()) { mark_main_thread(); }
LoopCore::~LoopCore() = default;

void LoopCore::wake() {
  post_to_main([impl = impl_] { impl->take_batch(); });
}

void LoopCore::add_exit_hook(std::function<void()> hook) { impl_->exit_hooks.push_back(std::move(hook)); }

void LoopCore::run(const std::function<void()>& on_start, const std::function<bool()>& drain,
                   const std::function<int()>& exit_code) {
  Impl& impl = *impl_;
  impl.drain = &drain;
  on_start();
  // A batch taken before this point, had anything run the context, found no
  // drain and left its events waiting.
  wake();
  while (!impl.stop) g_main_context_iteration(nullptr, TRUE);

  for (auto& hook : impl.exit_hooks) hook();
  std::fflush(stdout);
  std::fflush(stderr);
  // Other threads still block on standard input and on their queues; running
  // static destructors under them would be a race, so leave at once.
  _exit(exit_code());
}

}  // namespace norvale::event_loop::detail
