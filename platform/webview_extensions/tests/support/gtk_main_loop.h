// Runs the GTK main loop on the test's main thread while a worker does what a
// runtime worker of the application would do, so blocking calls that hop to
// the main thread behave as they do in the application.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <thread>

#include "norvale/glib/handles.h"

namespace norvale::webview_extensions::test {

inline void run_loop_while(std::function<void()> worker_body) {
  glib::Owned<GMainLoop> loop(g_main_loop_new(nullptr, FALSE));
  std::thread worker([&] {
    worker_body();
    // An idle source, so the quit reaches the loop even before it runs.
    g_idle_add(
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop.get());
  });
  g_main_loop_run(loop.get());
  worker.join();
}

// Calls `poll` on the main loop every few milliseconds until it answers true.
inline void on_main_until(std::function<bool()> poll) {
  auto* heap = new std::function<bool()>(std::move(poll));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer data) -> gboolean {
        return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

}  // namespace norvale::webview_extensions::test
