// The task runtime: blocking jobs and main-thread work do not hold a worker.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <future>
#include <latch>

#include "norvale/event_loop/main_thread.h"
#include "norvale/glib/handles.h"
#include "norvale/webview/tasks.h"

namespace norvale::webview {
namespace {

using namespace std::chrono_literals;

TEST(TrellisTaskRuntime, TaskAwaitingABlockingJobLeavesItsWorkerFree) {
  // One worker: the second task can only run while the first one waits.
  TaskRuntime runtime(1, 2);
  std::promise<void> second_ran;
  auto second_ran_future = second_ran.get_future().share();
  std::promise<int> first_done;
  auto first_done_future = first_done.get_future();
  runtime.spawn(
      [](TaskRuntime& runtime, std::shared_future<void> second, std::promise<int> done) -> Task<void> {
        // Named before it is awaited: GCC 12 destroys a co_await temporary twice.
        auto job = runtime.spawn_blocking([second] {
          // Waits for the other task: with this worker held it would never come.
          return second.wait_for(30s) == std::future_status::ready ? 42 : -1;
        });
        int value = co_await std::move(job);
        done.set_value(value);
      }(runtime, second_ran_future, std::move(first_done)));
  runtime.spawn([](std::promise<void> ran) -> Task<void> {
    ran.set_value();
    co_return;
  }(std::move(second_ran)));
  ASSERT_EQ(first_done_future.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(first_done_future.get(), 42);
}

TEST(TrellisTaskRuntime, OnMainRunsOnTheMainThreadAndResumesOnAWorker) {
  event_loop::mark_main_thread();
  glib::Owned<GMainLoop> loop(g_main_loop_new(nullptr, FALSE));
  TaskRuntime runtime(1, 1);
  std::atomic<bool> ran_on_main{false};
  std::atomic<bool> resumed_off_main{false};
  runtime.spawn(
      [](std::atomic<bool>& on_main_flag, std::atomic<bool>& resumed, GMainLoop* loop) -> Task<void> {
        auto on_main_job = on_main([&] {
          on_main_flag = event_loop::is_main_thread();
          return 5;
        });
        int value = co_await std::move(on_main_job);
        resumed = value == 5 && !event_loop::is_main_thread();
        g_main_loop_quit(loop);
      }(ran_on_main, resumed_off_main, loop.get()));
  g_main_loop_run(loop.get());
  EXPECT_TRUE(ran_on_main);
  EXPECT_TRUE(resumed_off_main);
  // run_on_main on the main thread runs in place.
  EXPECT_EQ(event_loop::run_on_main([] { return 3; }), 3);
}

}  // namespace
}  // namespace norvale::webview
