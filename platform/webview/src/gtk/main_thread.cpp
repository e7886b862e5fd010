// Main-thread dispatch on the GLib default main context.
#include <glib.h>

#include <atomic>
#include <thread>

#include "../backend.h"
#include "norvale/webview/main_thread.h"

namespace norvale::webview {

namespace {
std::atomic<std::thread::id> main_thread_id{};
}

void detail::mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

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

}  // namespace norvale::webview
