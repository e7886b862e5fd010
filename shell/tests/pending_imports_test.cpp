/*
 * Tests PendingImportStore, which holds replay payloads under one-use keys built from a wall clock
 * and expires them by a separate monotonic clock. FakeClocks gives the store two lambdas that read
 * its fields, so a test moves time by changing wall or now between calls. The process-wide
 * store_pending_import and take_pending_import pair is checked only for its key shape and for a
 * single take.
 */
#include "pending_imports.h"

#include <gtest/gtest.h>

#include <memory>

namespace norvale::shell {
namespace {

struct FakeClocks {
  // Nanoseconds since 1970 as Uint128; nullopt stands for a time before 1970. The lambdas capture
  // this, so fake must outlive the store.
  std::optional<Uint128> wall = Uint128{1734000000} * 1000000000u;
  std::chrono::steady_clock::time_point now{};

  PendingImportClocks clocks() {
    return {[this] { return wall; }, [this] { return now; }};
  }
};

ReplayPayload payload(const char* text) { return ReplayPayload{text}; }

TEST(PendingImports, KeyIsWallClockNanoseconds) {
  FakeClocks fake;
  PendingImportStore store(fake.clocks());
  EXPECT_EQ(store.store(payload("{}")), "imp_1734000000000000000");
  // Beyond 64 bits the key keeps every digit.
  fake.wall = Uint128{1} << 70;
  // 2^70 is 1180591620717411303424, more than 64 bits hold, so the key is printed from the full
  // 128-bit value.
  EXPECT_EQ(store.store(payload("{}")), "imp_1180591620717411303424");
}

TEST(PendingImports, TakeReturnsPayloadOnce) {
  FakeClocks fake;
  PendingImportStore store(fake.clocks());
  const std::string key = store.store(payload(R"({"rrweb":[]})"));
  // Keys match exactly: the prefix in another case, or a leading space, finds nothing.
  EXPECT_FALSE(store.take("IMP_1734000000000000000"));
  EXPECT_FALSE(store.take(" " + key));
  auto taken = store.take(key);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->json, R"({"rrweb":[]})");
  EXPECT_FALSE(store.take(key));
}

TEST(PendingImports, EntriesExpireAfterTenMinutesOnTheMonotonicClock) {
  FakeClocks fake;
  PendingImportStore store(fake.clocks());
  const std::string young = store.store(payload("1"));
  // 599.9 seconds is just under ten minutes, so the entry can still be taken.
  fake.now += std::chrono::milliseconds(599'900);
  EXPECT_TRUE(store.take(young));

  fake.wall = *fake.wall + 1;
  const std::string old = store.store(payload("2"));
  fake.now += std::chrono::seconds(600);
  EXPECT_FALSE(store.take(old));

  // A later store purges expired entries that nobody took.
  fake.wall = *fake.wall + 1;
  (void)store.store(payload("3"));
  fake.now += std::chrono::seconds(600);
  fake.wall = *fake.wall + 1;
  (void)store.store(payload("4"));
  // Payload 3 is exactly 600 seconds old when 4 is stored, and like old above it counts as
  // expired, so the purge leaves only 4.
  EXPECT_EQ(store.size_for_test(), 1u);

  // Moving the wall clock back neither expires nor revives anything.
  fake.wall = Uint128{5};
  EXPECT_EQ(store.size_for_test(), 1u);
}

TEST(PendingImports, StoresInOneClockTickGetDistinctKeys) {
  FakeClocks fake;
  PendingImportStore store(fake.clocks());
  const std::string first = store.store(payload("1"));
  const std::string second = store.store(payload("2"));
  EXPECT_NE(first, second);
  EXPECT_EQ(store.take(first)->json, "1");
  EXPECT_EQ(store.take(second)->json, "2");

  // With no wall time the key starts at 0, and a second store in the same tick takes the next
  // number, imp_1.
  fake.wall = std::nullopt;  // before 1970
  const std::string a = store.store(payload("a"));
  const std::string b = store.store(payload("b"));
  EXPECT_EQ(a, "imp_0");
  EXPECT_EQ(b, "imp_1");
  EXPECT_EQ(store.take(a)->json, "a");
  EXPECT_EQ(store.take(b)->json, "b");
}

TEST(PendingImports, ProcessWideStoreRoundTrip) {
  const std::string key = store_pending_import(payload("[1]"));
  EXPECT_TRUE(key.starts_with("imp_"));
  EXPECT_EQ(key.find_first_not_of("imp_0123456789"), std::string::npos);
  EXPECT_EQ(take_pending_import(key)->json, "[1]");
  EXPECT_FALSE(take_pending_import(key));
}

}  // namespace
}  // namespace norvale::shell
