// SPDX-License-Identifier: Apache-2.0
// The elapsed-time text of the log lines, on any nanosecond count made of the input's bytes,
// against printf's.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/logger.h"
#include "fuzz_support.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -?[0-9]+\.[0-9]s
bool wellFormed(const std::string& text) {
  std::size_t i = text.starts_with('-') ? 1 : 0;
  const std::size_t digitsStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  // At least one digit must precede the point, so ".5s" and "-.5s" are rejected.
  if (i == digitsStart) return false;
  // The size test comes first and keeps the three reads in bounds: for "-12.3s" the digits end at
  // i = 3, and 3 + 3 is the size, 6.
  return text.size() == i + 3 && text[i] == '.' && isDigit(text[i + 1]) && text[i + 2] == 's';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t bits = 0;
  if (size > 0) std::memcpy(&bits, data, size < sizeof bits ? size : sizeof bits);
  int64_t nanos = 0;
  std::memcpy(&nanos, &bits, sizeof nanos);

  const std::string text = tarnel::FormatElapsed(nanos);
  fuzz::require(wellFormed(text), "not seconds with one decimal and \"s\"");
  const double shown = std::strtod(text.c_str(), nullptr);
  const long double exact = static_cast<long double>(nanos) / 1e9L;
  const long double error = std::fabs(static_cast<long double>(shown) - exact);
  fuzz::require(error <= 0.05L + 1e-9L * std::fabs(exact), "the text is not the value rounded");
  // Written without printf, it must still be printf's rounding of the same double.
  // NOLINTNEXTLINE(bugprone-integer-division): whole seconds first, as the logger does
  const auto whole = static_cast<double>(nanos / 1'000'000'000);
  const double seconds = whole + static_cast<double>(nanos % 1'000'000'000) / 1e9;
  char printed[64];
  (void)std::snprintf(printed, sizeof printed, "%.1fs", seconds);
  fuzz::require(text == printed, "not printf's rounding of the value");
  return 0;
}
