// SPDX-License-Identifier: Apache-2.0
#include "config/logger.h"

#include <algorithm>
#include <bit>
#include <ctime>

#include "io/output.h"

namespace tarnel {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr uint64_t kNanosPerTenth = 100'000'000;

// Whether `value` (finite, not negative) is above, at or below `numerator` / 100, compared
// exactly: 1, 0 or -1.
int compareWithHundredths(double value, uint64_t numerator) {
  const auto bits = std::bit_cast<uint64_t>(value);
  const auto biased = static_cast<int>(bits >> 52);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  if (biased != 0) mantissa |= uint64_t{1} << 52;
  // value = mantissa * 2^exponent, and |value| stays below 2^34 here, so the exponent is negative.
  const int shift = 1075 - (biased != 0 ? biased : 1);
  const uint64_t scaled = mantissa * 100;  // below 2^60
  if (shift >= 64 || numerator > (UINT64_MAX >> shift)) return -1;
  const uint64_t bound = numerator << shift;
  return scaled > bound ? 1 : scaled < bound ? -1 : 0;
}

std::size_t appendDecimal(uint64_t value, char* out) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

int64_t nowNanos() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

std::size_t fill(PreparedLogLine* line) {
  ElapsedText elapsed{};
  const std::size_t elapsedSize =
      FormatElapsedInto(ElapsedNanos(line->created, nowNanos()), &elapsed);
  char* out = line->buffer.data();
  out = std::copy(line->head.begin(), line->head.end(), out);
  out = std::copy_n(elapsed.begin(), elapsedSize, out);
  std::copy(line->tail.begin(), line->tail.end(), out);
  return line->head.size() + elapsedSize + line->tail.size();
}

PreparedLogLine prepare(const Context& ctx, std::string_view severity, std::string_view msg) {
  PreparedLogLine line;
  line.created = GetContextTimeCreated(ctx);
  line.head.reserve(severity.size() + 2);
  line.head += severity;
  line.head += " +";
  line.tail.reserve(msg.size() + 2);
  line.tail += ' ';
  line.tail += msg;
  line.tail += '\n';
  line.buffer.resize(line.head.size() + ElapsedText{}.size() + line.tail.size());
  return line;
}

void writeToLog(const Context& ctx, std::string_view severity, std::string_view msg) {
  PreparedLogLine line = prepare(ctx, severity, msg);
  // A log line has no failure path of its own.
  (void)WriteOut(std::string_view(line.buffer.data(), fill(&line)));
}

}  // namespace

int64_t ElapsedNanos(int64_t created, int64_t nowNanos) {
  return nowNanos - created * kNanosPerSecond;
}

std::size_t FormatElapsedInto(int64_t nanos, ElapsedText* text) {
  // The double that printf("%.1f") would be given, and its rounding of the exact binary value
  // with ties to even: 2.25 gives "2.2", 0.05 "0.1".
  // NOLINTNEXTLINE(bugprone-integer-division): whole seconds first, the fraction separately
  const double seconds = static_cast<double>(nanos / kNanosPerSecond) +
                         static_cast<double>(nanos % kNanosPerSecond) / 1e9;
  const bool negative = seconds < 0;
  const double magnitude = negative ? -seconds : seconds;
  const uint64_t magnitudeNanos =
      negative ? uint64_t{0} - static_cast<uint64_t>(nanos) : static_cast<uint64_t>(nanos);
  // The value lies within a rounding error of magnitudeNanos / 1e9, so it rounds to `tenths` or
  // the next.
  uint64_t tenths = magnitudeNanos / kNanosPerTenth;
  const int side = compareWithHundredths(magnitude, tenths * 10 + 5);
  if (side > 0 || (side == 0 && tenths % 2 == 1)) ++tenths;
  char* out = text->data();
  std::size_t size = 0;
  if (negative) out[size++] = '-';
  size += appendDecimal(tenths / 10, out + size);
  out[size++] = '.';
  out[size++] = static_cast<char>('0' + tenths % 10);
  out[size++] = 's';
  return size;
}

std::string FormatElapsed(int64_t nanos) {
  ElapsedText text{};
  return {text.data(), FormatElapsedInto(nanos, &text)};
}

PreparedLogLine PrepareErrorLine(const Context& ctx, std::string_view msg) {
  return prepare(ctx, "ERROR", msg);
}

void WritePreparedLine(PreparedLogLine* line) {
  (void)WriteOut(std::string_view(line->buffer.data(), fill(line)));
}

void LogDebug(const Context& ctx, std::string_view msg) {
  if (GetContextDebug(ctx)) writeToLog(ctx, "DEBUG", msg);
}

void LogError(const Context& ctx, std::string_view msg) { writeToLog(ctx, "ERROR", msg); }

}  // namespace tarnel
