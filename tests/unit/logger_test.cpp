// SPDX-License-Identifier: Apache-2.0
#include "config/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "config/context.h"

namespace tarnel {
namespace {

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
