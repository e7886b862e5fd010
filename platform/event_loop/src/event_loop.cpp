#include "norvale/event_loop/event_loop.h"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <vector>

namespace norvale::event_loop::detail {

namespace {

// A GLib source that is ready while user events wait; posting threads set the
// flag and wake the context.
struct WakeSource {
  GSource source;
  std::atomic<bool>* pending;
};

gboolean wake_prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return reinterpret_cast<WakeSource*>(source)->pending->load(std::memory_order_acquire);
}

gboolean wake_check(GSource* source) {
  return reinterpret_cast<WakeSource*>(source)->pending->load(std::memory_order_acquire);
}

gboolean wake_dispatch(GSource*, GSourceFunc callback, gpointer data) {
  return callback(data);
}

GSourceFuncs wake_funcs = {wake_prepare, wake_check, wake_dispatch, nullptr, nullptr, nullptr};

}  // namespace

struct LoopCore::Impl {
  GMainContext* context = g_main_context_default();
  std::atomic<bool> pending{false};
  std::vector<std::function<void()>> exit_hooks;
  const std::function<bool()>* drain = nullptr;
  bool stop = false;
};

LoopCore::LoopCore() : impl_(std::make_unique<Impl>()) {}
LoopCore::~LoopCore() = default;

void LoopCore::wake() {
  impl_->pending.store(true, std::memory_order_release);
  g_main_context_wakeup(impl_->context);
}

void LoopCore::add_exit_hook(std::function<void()> hook) {
  impl_->exit_hooks.push_back(std::move(hook));
}

void LoopCore::run(const std::function<void()>& on_start, const std::function<bool()>& drain,
                   const std::function<int()>& exit_code) {
  Impl& impl = *impl_;
  impl.drain = &drain;
  GSource* source = g_source_new(&wake_funcs, sizeof(WakeSource));
  reinterpret_cast<WakeSource*>(source)->pending = &impl.pending;
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto& impl = *static_cast<Impl*>(data);
        impl.pending.store(false, std::memory_order_release);
        if ((*impl.drain)()) impl.stop = true;
        return G_SOURCE_CONTINUE;
      },
      &impl, nullptr);
  g_source_attach(source, impl.context);

  on_start();
  while (!impl.stop) g_main_context_iteration(impl.context, TRUE);

  for (auto& hook : impl.exit_hooks) hook();
  std::fflush(stdout);
  std::fflush(stderr);
  // Other threads still block on standard input and on their queues; running
  // static destructors under them would be a race, so leave at once.
  _exit(exit_code());
}

}  // namespace norvale::event_loop::detail
