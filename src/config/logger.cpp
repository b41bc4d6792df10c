// SPDX-License-Identifier: Apache-2.0
#include "config/logger.h"

#include <chrono>

#include "io/output.h"
#include "text/format.h"

namespace tarnel {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

std::string sinceCreated(const Context& ctx) {
  const int64_t t = GetContextTimeCreated(ctx);
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return FormatElapsed(ElapsedNanos(t, now));
}

void writeToLog(const Context& ctx, std::string_view severity, std::string_view msg) {
  std::string line;
  line.reserve(severity.size() + msg.size() + 16);
  line += severity;
  line += " +";
  line += sinceCreated(ctx);
  line += ' ';
  line += msg;
  line += '\n';
  // A log line has no failure path of its own.
  (void)WriteOut(line);
}

}  // namespace

int64_t ElapsedNanos(int64_t created, int64_t nowNanos) {
  return nowNanos - created * kNanosPerSecond;
}

std::string FormatElapsed(int64_t nanos) {
  // printf rounds the exact binary value with ties to even: 2.25 gives "2.2", 0.05 "0.1".
  // NOLINTNEXTLINE(bugprone-integer-division): whole seconds first, the fraction separately
  const double seconds = static_cast<double>(nanos / kNanosPerSecond) +
                         static_cast<double>(nanos % kNanosPerSecond) / 1e9;
  return Format("%.1fs", seconds);
}

void LogDebug(const Context& ctx, std::string_view msg) {
  if (GetContextDebug(ctx)) writeToLog(ctx, "DEBUG", msg);
}

void LogError(const Context& ctx, std::string_view msg) { writeToLog(ctx, "ERROR", msg); }

}  // namespace tarnel
