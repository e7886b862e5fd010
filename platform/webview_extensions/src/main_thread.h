// Carrying work to the thread that runs the GTK main loop, and waiting for it.
//
// GTK objects belong to the thread that iterates the default main context;
// while the loop runs, that thread owns the context, which is how a caller
// tells whether it already stands on the main thread.
#pragma once

#include <glib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace norvale::webview::detail {

inline bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Attaches `callback` to the default main context as an idle source.
// (g_main_context_invoke is no substitute: when no thread holds the context at
// that moment, it runs the callback at once on the calling thread.)
inline void attach_to_main(GSourceFunc callback, gpointer data, GDestroyNotify destroy) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, callback, data, destroy);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

// Runs `work` on the main thread and returns its result; runs it in place when
// called there already. The caller blocks until the main loop has run it.
template <typename F>
auto run_on_main_and_wait(F&& work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return work();

  struct Call {
    std::decay_t<F> work;
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
  } call{std::forward<F>(work), {}, {}, false, {}};

  attach_to_main(
      [](gpointer data) -> gboolean {
        auto* call = static_cast<Call*>(data);
        if constexpr (std::is_void_v<R>) {
          call->work();
        } else {
          call->result.emplace(call->work());
        }
        std::lock_guard lock(call->mutex);
        call->done = true;
        call->done_signal.notify_one();
        return G_SOURCE_REMOVE;
      },
      &call, nullptr);
  std::unique_lock lock(call.mutex);
  call.done_signal.wait(lock, [&] { return call.done; });
  if constexpr (!std::is_void_v<R>) return std::move(*call.result);
}

// Queues `work` for the main thread without waiting.
inline void post_to_main(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  attach_to_main(
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace norvale::webview::detail
