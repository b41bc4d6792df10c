// SPDX-License-Identifier: Apache-2.0
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {
namespace {

using namespace std::string_literals;

TEST(InvalidUtf8Offset, FindsTheFirstByteOutsideAUtf8Character) {
  constexpr std::size_t kNone = std::string_view::npos;
  const struct {
    std::string text;
    std::size_t offset;
  } cases[] = {
      {"", kNone},
      // NUL, controls, DEL, a final newline and every length of sequence are text.
      {"a\0b\x01\x1f\x7f\n"s, kNone},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", kNone},
      {"\xff", 0},
      {"ab\xfe", 2},
      {"\xC3\xA9\x80", 2},
      // A sequence cut short, an overlong form, an encoded surrogate, beyond U+10FFFF.
      {"x\xE2\x82", 1},
      {"x\xE2\x82z", 1},
      {"\xC0\xAF", 0},
      {"\xE0\x80\xAF", 0},
      {"ok\xED\xA0\x80", 2},
      {"\xF4\x90\x80\x80", 0},
      {"\xF5\x80\x80\x80", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InvalidUtf8Offset(c.text), c.offset) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace tarnel
