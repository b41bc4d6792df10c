// SPDX-License-Identifier: Apache-2.0
#include "config/logger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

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
  // Written without printf, for the deadline's signal handler: the same as printf's rounding at
  // every tie and a nanosecond either side of it, over the whole range.
  std::vector<int64_t> nanos = {INT64_MIN, INT64_MAX, 1, -1, 49'999'999, 950'000'000};
  for (int64_t tenth = -200; tenth <= 200; ++tenth) {
    for (const int64_t offset : {-1, 0, 1}) nanos.push_back(tenth * 50'000'000 + offset);
  }
  for (int64_t tenth = 1; tenth < INT64_MAX / 1'000'000'000; tenth *= 7) {
    nanos.push_back(tenth * 1'050'000'000);
    nanos.push_back(tenth * 1'000'000'000 + 950'000'000);
  }
  for (const int64_t n : nanos) {
    // NOLINTNEXTLINE(bugprone-integer-division): whole seconds first, as the logger does
    const auto whole = static_cast<double>(n / 1'000'000'000);
    const double seconds = whole + static_cast<double>(n % 1'000'000'000) / 1e9;
    char printed[64];
    (void)std::snprintf(printed, sizeof printed, "%.1fs", seconds);
    EXPECT_EQ(FormatElapsed(n), printed) << n;
  }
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
