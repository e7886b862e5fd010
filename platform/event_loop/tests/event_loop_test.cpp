/*
 * The loop never returns and ends the process itself, so each case runs as a death test. The
 * output the case writes to standard error and the exit code are checked.
 */
#include "norvale/event_loop/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace norvale::event_loop {
namespace {

// The loop ends the process, so each case runs in a death-test child and
// reports what it saw on standard error.
void say(const std::string& text) {
  std::string line = text + "\n";
  [[maybe_unused]] auto n = write(2, line.data(), line.size());
}

struct Message {
  std::string text;
  bool quit = false;
  int code = 0;
};

[[noreturn]] void run_with(EventLoop<Message>& loop) {
  loop.run([](LoopEvent<Message> event, ControlFlow& flow) {
    flow.set_wait();
    if (std::holds_alternative<LoopStarted>(event)) {
      say("started");
      return;
    }
    auto& message = std::get<Message>(event);
    say(message.text);
    if (message.quit) flow.set_exit(message.code);
  });
}

TEST(EventLoopDeathTest, StartsThenDeliversPostedEventsInOrderAndExitsWithTheCode) {
  EXPECT_EXIT(
      {
        EventLoop<Message> loop;
        auto proxy = loop.create_proxy();
        std::thread poster([proxy]() mutable {
          // Events may be posted before run starts. They wait in the queue, and LoopStarted is
          // still delivered first.
          for (int i = 0; i < 3; ++i) (void)proxy.send_event({"e" + std::to_string(i)});
          (void)proxy.send_event({"bye", true, 3});
        });
        poster.detach();
        run_with(loop);
      },
      testing::ExitedWithCode(3), "started\ne0\ne1\ne2\nbye\n");
}

// All four events arrive in one batch, and every one is handled. The exit code asked for first, 0,
// stays, and 9 is ignored. The next batch is empty, so the queue closes, and the exit hook's late
// send is refused.
TEST(EventLoopDeathTest, ExitStillHandlesWhatWasQueuedBehindIt) {
  EXPECT_EXIT(
      {
        EventLoop<Message> loop;
        auto proxy = loop.create_proxy();
        (void)proxy.send_event({"a"});
        (void)proxy.send_event({"quit", true, 0});
        (void)proxy.send_event({"b"});
        (void)proxy.send_event({"c", true, 9});
        loop.add_exit_hook([proxy]() mutable { say(proxy.send_event({"late"}) ? "accepted" : "refused"); });
        run_with(loop);
      },
      testing::ExitedWithCode(0), "started\na\nquit\nb\nc\nrefused\n");
}

TEST(EventLoopDeathTest, ManyProxiesFeedOneQueue) {
  EXPECT_EXIT(
      {
        EventLoop<Message> loop;
        std::vector<std::thread> posters;
        static std::atomic<int> done{0};
        for (int t = 0; t < 3; ++t) {
          // Each thread has its own proxy, and all three proxies feed the one queue.
          posters.emplace_back([proxy = loop.create_proxy()]() mutable {
            for (int i = 0; i < 1000; ++i) (void)proxy.send_event({"x"});
            // Only the last thread to finish sees 3, and by then all 3000 plain events are queued
            // ahead of the quit event. So the handler counts 3000 before it exits.
            if (++done == 3) (void)proxy.send_event({"all", true, 5});
          });
        }
        for (auto& p : posters) p.detach();
        int seen = 0;
        loop.run([&seen](LoopEvent<Message> event, ControlFlow& flow) {
          if (!std::holds_alternative<Message>(event)) return;
          if (std::get<Message>(event).quit) {
            say("seen " + std::to_string(seen));
            flow.set_exit(5);
          } else {
            ++seen;
          }
        });
      },
      testing::ExitedWithCode(5), "seen 3000");
}

}  // namespace
}  // namespace norvale::event_loop
