// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// ASCII only, whatever the locale: URLs, headers, options and the environment are bytes.

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// -1 for a character that is no hex digit.
constexpr int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool IsHexDigit(char c) { return HexValue(c) >= 0; }

// The C0 controls and DEL.
constexpr bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }

constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

// The digit of the low four bits of `value`.
constexpr char LowerHexDigit(unsigned value) { return kLowerHexDigits[value & 0xfU]; }
constexpr char UpperHexDigit(unsigned value) {
  const char digit = LowerHexDigit(value);
  return digit >= 'a' ? static_cast<char>(digit - 'a' + 'A') : digit;
}

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

std::string LowerAscii(std::string_view text);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

// Blanks are space, tab, CR, LF, VT and FF.
std::string_view TrimBlanks(std::string_view text);

struct Utf8Sequence {
  char32_t codePoint = 0;
  std::size_t length = 0;
};

// Length 0 where `text` does not start with well-formed UTF-8 (an overlong form or a surrogate is
// not); the terminal quoting and the JSON strings share this one view of the bytes.
Utf8Sequence DecodeUtf8(std::string_view text);

// npos where all of `text` is UTF-8.
std::size_t InvalidUtf8Offset(std::string_view text);

// 1 t T true TRUE True, 0 f F false FALSE False: the words options and environment values share.
std::optional<bool> ParseBoolWord(std::string_view text);

}  // namespace tarnel
