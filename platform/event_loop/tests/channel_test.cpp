/*
 * Checks the channel's first-in-first-out order, what close does to waiting values, to later sends
 * and to a blocked receiver, and that concurrent senders lose no value.
 */
#include "norvale/event_loop/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace norvale::event_loop {
namespace {

TEST(Channel, DeliversValuesInTheOrderSent) {
  Channel<int> channel;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(channel.send(i));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(channel.receive(), i);
  EXPECT_EQ(channel.try_receive(), std::nullopt);
}

TEST(Channel, CloseLetsWaitingValuesThroughThenReportsTheEnd) {
  Channel<int> channel;
  channel.send(7);
  channel.close();
  EXPECT_FALSE(channel.send(8));
  EXPECT_EQ(channel.receive(), 7);
  EXPECT_EQ(channel.receive(), std::nullopt);
}

TEST(Channel, CloseWakesABlockedReceiver) {
  Channel<int> channel;
  // Starts at 1, so an empty result can only come from receive returning after close.
  std::optional<int> got = 1;
  std::thread receiver([&] { got = channel.receive(); });
  // Close may come before or after the receiver blocks. Either way, receive finds the channel
  // closed and empty.
  channel.close();
  receiver.join();
  EXPECT_EQ(got, std::nullopt);
}

TEST(Channel, ManySendersLoseNothing) {
  Channel<int> channel;
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) channel.send(i);
    });
  }
  for (auto& s : senders) s.join();
  long sum = 0;
  for (int i = 0; i < 4000; ++i) sum += *channel.receive();
  // Each sender sends 0 to 999, which sum to 499500, so four senders give 1998000.
  EXPECT_EQ(sum, 4L * (999 * 1000 / 2));
}

}  // namespace
}  // namespace norvale::event_loop
