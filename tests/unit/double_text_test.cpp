// SPDX-License-Identifier: Apache-2.0
#include "text/double_text.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarnel {
namespace {

std::string reference(double value) {
  std::array<char, 64> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return {text.data(), result.ptr};
}

// Every kind of double a reply's number can read as: random bit patterns (subnormals and the
// largest included), short decimals as people write them, whole numbers, and the powers of two
// and ten, where the doubles below are closer together than those above.
std::vector<double> sample() {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                100.0,
                                1e2,
                                1e15,
                                1e16,
                                1e21,
                                1e22,
                                1e23,
                                0.1,
                                0.001,
                                1e-5,
                                1e-7,
                                123456789012345680000.0,
                                5e-324,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                9007199254740993.0};
  // A fixed seed, so that a failure shows again on the next run.
  std::mt19937_64 random(20270103);  // NOLINT(cert-msc51-cpp)
  for (int i = 0; i < 200000; ++i) {
    const auto value = std::bit_cast<double>(random());
    if (std::isfinite(value)) values.push_back(value);
  }
  std::uniform_int_distribution<int> digits(1, 17);
  std::uniform_int_distribution<int> exponent(-330, 310);
  for (int i = 0; i < 100000; ++i) {
    std::string text(1, static_cast<char>('0' + random() % 10));
    text.append(1, '.');
    for (int d = digits(random); d > 0; --d) text.append(1, static_cast<char>('0' + random() % 10));
    text.append(1, 'e').append(std::to_string(exponent(random)));
    const double value = std::strtod(text.c_str(), nullptr);
    if (std::isfinite(value)) values.push_back(value);
  }
  for (int64_t n = -1000; n <= 1000; ++n) values.push_back(static_cast<double>(n));
  for (int e = -1074; e <= 1023; ++e) {
    const double power = std::ldexp(1.0, e);
    values.push_back(power);
    values.push_back(std::nextafter(power, 0.0));
    values.push_back(std::nextafter(power, 2 * power));
  }
  for (int e = -323; e <= 308; ++e) {
    const std::string text = std::string("1e").append(std::to_string(e));
    values.push_back(std::strtod(text.c_str(), nullptr));
  }
  return values;
}

TEST(ShortestDoubleText, WritesWhatToCharsWrites) {
  int mismatches = 0;
  for (const double value : sample()) {
    const std::string want = reference(value);
    const std::string got = ShortestDoubleText(value);
    if (got != want && ++mismatches <= 20) {
      ADD_FAILURE() << std::hexfloat << value << ": got " << got << ", want " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ShortestDoubleText, ChoosesTheShorterForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{100, "100"},     {1e22, "1e+22"}, {1.5e-7, "1.5e-07"}, {0.0001, "1e-04"},
               {0.001, "0.001"}, {-2.5, "-2.5"},  {-0.0, "-0"}};
  for (const auto& c : cases) EXPECT_EQ(ShortestDoubleText(c.value), c.text);
}

}  // namespace
}  // namespace tarnel
