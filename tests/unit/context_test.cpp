// SPDX-License-Identifier: Apache-2.0
#include "config/context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <variant>

namespace tarnel {
namespace {

struct OtherKey {};

std::string correlationId(const Context& ctx) {
  const auto id = LookupValue(ctx, MakeContextKey<CorrelationContextKey>("cid"));
  return id ? std::get<std::string>(*id) : "";
}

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
  const std::string id = correlationId(fresh);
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
    const std::string id = correlationId(SetContextCorrelationId(Background(), "1"));
    ASSERT_EQ(id.size(), 10U);
    const std::string prefix = id.substr(0, 8);
    for (const char ch : prefix)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << prefix;
    seen.insert(prefix);
  }
  EXPECT_GT(seen.size(), 45U);
}

}  // namespace
}  // namespace tarnel
