/*
 * Tests that Result passes error texts through callers unchanged and holds move-only values, and
 * that a default Status is ok while one made from an Error is not.
 */
#include "norvale/common/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {
norvale::Result<int> half(int n) {
  if (n % 2) return norvale::Error{"odd: " + std::to_string(n)};
  return n / 2;
}

norvale::Result<int> quarter(int n) {
  auto h = half(n);
  if (!h) return h.take_error();
  return half(*h);
}
}  // namespace

TEST(Result, PropagatesErrorTextUnchanged) {
  EXPECT_EQ(*quarter(8), 2);
  // 6 halves to 3, which is odd, so the second half fails with "odd: 3".
  auto r = quarter(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "odd: 3");
  EXPECT_EQ(quarter(5).value_or(-1), -1);
}

TEST(Result, HoldsMoveOnlyValues) {
  norvale::Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  std::unique_ptr<int> owned = std::move(r).value();
  EXPECT_EQ(*owned, 7);
  norvale::Status failed = norvale::Error{"no"};
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(norvale::Status{}.ok());
}
