// Work that runs once on the default main context: on the loop's next pass, or
// after a delay. For signals gathered over one pass of the main loop and for
// retries; the handle removes what is still waiting when it goes.
//
//   glib::Once flush([this] { send_pending(); });
//   flush.run_soon();                                  // once, however often asked
//   glib::Once retry([this] { register_again(); });
//   retry.run_after(std::chrono::milliseconds(50));    // moves a waiting run
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <utility>

#include "norvale/glib/handles.h"

namespace norvale::glib {

class Once {
 public:
  explicit Once(std::function<void()> work) : work_(std::move(work)) {}
  // The source points at this object: it stays where it was made.
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;
  ~Once() = default;  // `source_` removes a waiting run

  // On the next pass of the loop; asking again while it waits changes nothing.
  // Default priority, not idle: a steady stream of other sources must not
  // starve it.
  void run_soon(gint priority = G_PRIORITY_DEFAULT) {
    if (source_.active()) return;
    source_.set(g_idle_add_full(priority, &Once::fire, this, nullptr));
  }

  // After `delay`; a run still waiting is moved, not doubled.
  void run_after(std::chrono::milliseconds delay) {
    source_.set(g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), &Once::fire, this,
                                   nullptr));
  }

  // Drops a waiting run, as when its work was done another way.
  void cancel() { source_.reset(); }
  bool waiting() const { return source_.active(); }

 private:
  static gboolean fire(gpointer data) {
    auto* self = static_cast<Once*>(data);
    // Forgotten first: the work may ask for another run.
    self->source_.forget();
    self->work_();
    return G_SOURCE_REMOVE;
  }

  std::function<void()> work_;
  SourceId source_;
};

}  // namespace norvale::glib
