#include "norvale/event_loop/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace norvale::event_loop {

namespace {
std::atomic<std::thread::id> main_thread_id{};
}

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool is_main_thread() { return std::this_thread::get_id() == main_thread_id.load(); }

void post_to_main(MainThreadWork work) {
  // g_idle_add is safe from any thread and wakes the loop. Default priority
  // keeps queued work from waiting behind redraws.
  auto* heap = new MainThreadWork(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<MainThreadWork*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<MainThreadWork*>(data); });
}

}  // namespace norvale::event_loop
