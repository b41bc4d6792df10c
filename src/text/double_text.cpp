// SPDX-License-Identifier: Apache-2.0
#include "text/double_text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarnel {

namespace {

struct Decimal {
  std::string digits;  // significant digits, the first one not 0
  int exponent = 0;    // of the first digit
};

// The `count`-digit decimal nearest to `value` (positive), as printf rounds it.
Decimal nearestDecimal(double value, int count) {
  std::array<char, 48> text{};
  const int length = std::snprintf(text.data(), text.size(), "%.*e", count - 1, value);
  const std::string written(text.data(), static_cast<size_t>(length));
  const size_t e = written.find('e');
  Decimal decimal;
  for (size_t i = 0; i < e; ++i) {
    if (written[i] != '.') decimal.digits += written[i];
  }
  decimal.exponent = static_cast<int>(std::strtol(written.c_str() + e + 1, nullptr, 10));
  return decimal;
}

std::string scientific(const Decimal& d) {
  std::string text(1, d.digits[0]);
  if (d.digits.size() > 1) text.append(1, '.').append(d.digits, 1);
  const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
  text.append(d.exponent < 0 ? "e-" : "e+");
  if (magnitude < 10) text.append(1, '0');
  return text.append(std::to_string(magnitude));
}

// `d` is `value` (positive) read back.
std::string fixed(const Decimal& d, double value) {
  const auto count = static_cast<int>(d.digits.size());
  std::string text;
  if (d.exponent < 0) {
    return text.append("0.").append(static_cast<size_t>(-d.exponent - 1), '0').append(d.digits);
  }
  if (count <= d.exponent + 1) {
    // A whole number is written with its exact digits, as to_chars does, not the shortest ones
    // padded with zeros: as many places either way.
    std::array<char, 320> exact{};
    const int length = std::snprintf(exact.data(), exact.size(), "%.0f", value);
    return text.append(exact.data(), static_cast<size_t>(length));
  }
  const auto point = static_cast<size_t>(d.exponent) + 1;
  return text.append(d.digits, 0, point).append(1, '.').append(d.digits, point);
}

bool readsBackAs(const Decimal& d, double value) {
  return std::strtod(scientific(d).c_str(), nullptr) == value;
}

// The decimal one unit of its last digit away, up or down; its digits may gain or lose a place.
Decimal neighbour(const Decimal& d, int step) {
  Decimal next = d;
  int i = static_cast<int>(next.digits.size()) - 1;
  if (step > 0) {
    while (i >= 0 && next.digits[static_cast<size_t>(i)] == '9')
      next.digits[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      next.digits.insert(next.digits.begin(), '1');
      next.digits.pop_back();
      ++next.exponent;
    } else {
      ++next.digits[static_cast<size_t>(i)];
    }
  } else {
    while (i >= 0 && next.digits[static_cast<size_t>(i)] == '0')
      next.digits[static_cast<size_t>(i--)] = '9';
    --next.digits[static_cast<size_t>(i)];
    if (next.digits[0] == '0') {
      next.digits.erase(0, 1);
      next.digits += '9';
      --next.exponent;
    }
  }
  return next;
}

// The fewest digits that read back as `value`; of those, the nearest. The nearest decimal of a
// length can miss where the doubles below are closer together than those above (at a power of
// two) while a neighbour of it reads back, so both neighbours are tried too.
Decimal shortestDecimal(double value) {
  for (int count = 1; count < 17; ++count) {
    Decimal nearest = nearestDecimal(value, count);
    if (readsBackAs(nearest, value)) return nearest;
    for (const int step : {1, -1}) {
      Decimal other = neighbour(nearest, step);
      if (other.digits.size() == nearest.digits.size() && readsBackAs(other, value)) return other;
    }
  }
  return nearestDecimal(value, 17);
}

}  // namespace

std::string ShortestDoubleText(double value) {
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  const bool negative = value < 0;
  Decimal d = shortestDecimal(negative ? -value : value);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  const std::string fixedText = fixed(d, negative ? -value : value);
  const std::string scientificText = scientific(d);
  const std::string& shorter =
      fixedText.size() <= scientificText.size() ? fixedText : scientificText;
  if (!negative) return shorter;
  return std::string(1, '-').append(shorter);
}

}  // namespace tarnel
