// One run however often it is asked for, none once cancelled or gone.
#include "norvale/glib/once.h"

#include <gtest/gtest.h>

namespace norvale::glib {
namespace {

using namespace std::chrono_literals;

void run_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Turns the loop until `done` or about a second has passed.
template <typename Done>
void run_until(Done done) {
  for (int i = 0; i < 1000 && !done(); ++i) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

TEST(GlibOnce, RunsOncePerRequestAndNeverAfterCancelOrDestruction) {
  int ran = 0;
  Once once([&] { ++ran; });
  once.run_soon();
  once.run_soon();
  EXPECT_TRUE(once.waiting());
  run_pending();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(once.waiting());

  once.run_soon();
  once.cancel();
  run_pending();
  EXPECT_EQ(ran, 1);

  {
    Once gone([&] { ++ran; });
    gone.run_soon();
  }
  run_pending();
  EXPECT_EQ(ran, 1);
}

TEST(GlibOnce, WorkMayAskForItsNextRunAndADelayedRunIsMovedNotDoubled) {
  int ran = 0;
  Once* self = nullptr;
  Once again([&] {
    if (++ran < 3) self->run_soon();
  });
  self = &again;
  again.run_soon();
  run_until([&] { return ran == 3; });
  EXPECT_EQ(ran, 3);

  int later = 0;
  Once delayed([&] { ++later; });
  delayed.run_after(5000ms);
  delayed.run_after(1ms);
  run_until([&] { return later > 0; });
  EXPECT_EQ(later, 1);
  EXPECT_FALSE(delayed.waiting()) << "the first, longer delay was replaced";
}

}  // namespace
}  // namespace norvale::glib
