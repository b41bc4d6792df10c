// SPDX-License-Identifier: Apache-2.0
#include "config/context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace tarnel {
namespace {

struct OtherKey {};

TEST(RunContext, LookupsMatchTypeAndTextAndTheNewestPairWins) {
  const Context root = Background();
  const Context a = WithValue(root, MakeContextKey<DebugContextKey>("debug"), true);
  const Context b = WithValue(a, MakeContextKey<OtherKey>("debug"), false);
  const Context c = WithValue(b, MakeContextKey<DebugContextKey>("debug"), false);
  EXPECT_TRUE(GetContextDebug(b));  // same text, other type: no match
  EXPECT_FALSE(GetContextDebug(c));
  EXPECT_TRUE(GetContextDebug(a));  // the parent is unchanged
  EXPECT_FALSE(GetContextDebug(root));
  EXPECT_FALSE(LookupValue(root, MakeContextKey<DebugContextKey>("debug")));
  EXPECT_EQ(GetContextTimeCreated(root), -1);
}

TEST(RunContext, CorrelationIdKeepsAnExistingCreationTime) {
  const Context fresh = SetContextCorrelationId(Background(), "123");
  EXPECT_GT(GetContextTimeCreated(fresh), 1'700'000'000);
  const std::string id = GetContextCorrelationId(fresh);
  ASSERT_EQ(id.size(), 12U);
  EXPECT_EQ(id.substr(8), "-123");

  const Context old =
      WithValue(Background(), MakeContextKey<TimeCreatedContextKey>("timeCreated"), int64_t{42});
  const Context again = SetContextCorrelationId(old, "x");
  EXPECT_EQ(GetContextTimeCreated(again), 42);

  const Context minusOne =
      WithValue(Background(), MakeContextKey<TimeCreatedContextKey>("timeCreated"), int64_t{-1});
  EXPECT_GT(GetContextTimeCreated(SetContextCorrelationId(minusOne, "x")), 1'700'000'000);
}

TEST(RunContext, CorrelationPrefixUsesTheAlphabetAndVaries) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string prefix = RandomCorrelationPrefix();
    ASSERT_EQ(prefix.size(), 8U);
    for (const char ch : prefix)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << prefix;
    seen.insert(prefix);
  }
  EXPECT_GT(seen.size(), 45U);
}

TEST(RunContext, DeadlineIsTheEarlierOfParentAndChild) {
  const auto now = std::chrono::steady_clock::now();
  const DeadlineContext outer = WithDeadline(Background(), now + std::chrono::seconds(1));
  const DeadlineContext inner = WithDeadline(outer.ctx, now + std::chrono::seconds(5));
  EXPECT_EQ(ContextDeadline(inner.ctx), now + std::chrono::seconds(1));
  EXPECT_FALSE(ContextDeadline(Background()));
  ReleaseDeadline(inner);
  EXPECT_TRUE(*inner.cancelled);
  EXPECT_FALSE(*outer.cancelled);
}

}  // namespace
}  // namespace tarnel
