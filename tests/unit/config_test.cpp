// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "config/context.h"
#include "config/logger.h"
#include "config/values.h"

namespace tarnel {
namespace {

struct ConversionCase {
  std::optional<std::string_view> env;
  DefaultValue fallback;
  DefaultValue expected;
};

TEST(ConfigValues, ConvertsEnvironmentTextToTheDefaultsKind) {
  const std::string text = "x";
  const ConversionCase cases[] = {
      {std::nullopt, std::string("d"), std::string("d")},
      {"", std::string("d"), std::string("")},
      {" spaced ", std::string("d"), std::string(" spaced ")},
      {"5", int32_t{7}, int32_t{5}},
      {"+5", int32_t{7}, int32_t{5}},
      {"-5", int32_t{7}, int32_t{-5}},
      {" 5", int32_t{7}, int32_t{7}},
      {"0x10", int32_t{7}, int32_t{7}},
      {"5a", int32_t{7}, int32_t{7}},
      {"1_000", int32_t{7}, int32_t{7}},
      {"", int32_t{7}, int32_t{7}},
      {"+", int32_t{7}, int32_t{7}},
      {"2147483647", int32_t{7}, int32_t{2147483647}},
      {"-2147483648", int32_t{7}, int32_t{-2147483647 - 1}},
      {"2147483648", int32_t{7}, int32_t{7}},
      {"99999999999999999999", int32_t{7}, int32_t{7}},
      {"1", false, true},
      {"t", false, true},
      {"T", false, true},
      {"TRUE", false, true},
      {"true", false, true},
      {"True", false, true},
      {"0", true, false},
      {"f", true, false},
      {"F", true, false},
      {"FALSE", true, false},
      {"false", true, false},
      {"False", true, false},
      {"yes", false, false},
      {"on", false, false},
      {"TrUe", false, false},
      {"", true, true},
      {"1", std::monostate{}, std::monostate{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convertEnvValue(c.env, c.fallback), c.expected) << (c.env ? *c.env : "<unset>");
  }
}

TEST(ConfigValues, StringValueReadsTheEnvironmentAfresh) {
  InitDefaultValues();
  unsetenv("TARNEL_HOST");
  EXPECT_EQ(StringValue("TARNEL_HOST"), "https://tarnel.example");
  setenv("TARNEL_HOST", "", 1);
  EXPECT_EQ(StringValue("TARNEL_HOST"), "");
  setenv("TARNEL_HOST", "http://127.0.0.1:1", 1);
  EXPECT_EQ(StringValue("TARNEL_HOST"), "http://127.0.0.1:1");
  unsetenv("TARNEL_HOST");
  EXPECT_EQ(StringValue("NOT_A_KEY"), "");
  EXPECT_EQ(defaultValues().at("DEBUG"), DefaultValue(false));
}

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

TEST(LogLines, ElapsedTimeRoundsTheExactBinaryValue) {
  const struct {
    int64_t nanos;
    const char* text;
  } cases[] = {
      {0, "0.0s"},
      {400'000'000, "0.4s"},
      {2'250'000'000, "2.2s"},  // exact tie: to even
      {2'350'000'000, "2.4s"},  // 2.35 is just above the tie in binary
      {50'000'000, "0.1s"},     // 0.05 is just above the tie
      {1'960'000'000, "2.0s"},
      {12'000'000'000, "12.0s"},
      {-300'000'000, "-0.3s"},
      {-30'000'000, "-0.0s"},
      {-1'250'000'000, "-1.2s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatElapsed(c.nanos), c.text) << c.nanos;
  // Without a creation time the clock starts one second before the epoch.
  EXPECT_EQ(ElapsedNanos(-1, 0), 1'000'000'000);
  EXPECT_EQ(ElapsedNanos(10, 10'500'000'000), 500'000'000);
}

TEST(LogLines, DebugLinesOnlyWithTheFlagSet) {
  const Context ctx = SetContextCorrelationId(Background(), "1");
  testing::internal::CaptureStdout();
  LogDebug(ctx, "hidden");
  LogDebug(SetContextDebug(ctx, false), "hidden");
  LogDebug(SetContextDebug(ctx, true), "shown");
  LogError(ctx, "failed");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(testing::internal::RE::FullMatch(
      out, "DEBUG \\+[01]\\.[0-9]s shown\nERROR \\+[01]\\.[0-9]s failed\n"))
      << out;
}

}  // namespace
}  // namespace tarnel
