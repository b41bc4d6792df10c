// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// Small text helpers shared by the parsers. All of them work on ASCII bytes only, whatever the
// locale: URLs, headers, options and environment values are compared byte by byte.

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The value of a hex digit in either letter case, or -1.
constexpr int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool IsHexDigit(char c) { return HexValue(c) >= 0; }

// The hex digits in lower case.
constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

// The hex digit of the low four bits of `value`, in lower or upper case.
constexpr char LowerHexDigit(unsigned value) { return kLowerHexDigits[value & 0xfU]; }
constexpr char UpperHexDigit(unsigned value) {
  const char digit = LowerHexDigit(value);
  return digit >= 'a' ? static_cast<char>(digit - 'a' + 'A') : digit;
}

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

std::string LowerAscii(std::string_view text);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

// `text` without the blanks (space, tab, CR, LF, VT, FF) at either end.
std::string_view TrimBlanks(std::string_view text);

// A code point of well-formed UTF-8 and the number of bytes that encode it.
struct Utf8Sequence {
  char32_t codePoint = 0;
  std::size_t length = 0;
};

// The sequence at the start of `text`; length 0 when `text` does not start with a well-formed
// one: empty, a continuation byte, C0, C1 or F5 to FF, an overlong form, an encoded surrogate
// (U+D800 to U+DFFF), a code point above U+10FFFF, or a truncated sequence. This byte level view
// is the one that the terminal quoting and the JSON strings share.
Utf8Sequence DecodeUtf8(std::string_view text);

// The offset of the first byte of `text` that is not part of a well-formed UTF-8 sequence (as
// DecodeUtf8 reads them), or npos where `text` is UTF-8 text throughout.
std::size_t InvalidUtf8Offset(std::string_view text);

// The boolean words that options and environment values accept: "1", "t", "T", "true", "TRUE",
// "True" and "0", "f", "F", "false", "FALSE", "False"; nothing for any other text.
std::optional<bool> ParseBoolWord(std::string_view text);

}  // namespace tarnel
