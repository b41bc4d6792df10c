// SPDX-License-Identifier: Apache-2.0
#include "text/text.h"

#include <algorithm>
#include <cstdint>

namespace tarnel {

// Works on text as bytes: ASCII case folding, trimming, boolean words and strict UTF-8 decoding.
// The decoder reads one sequence from the front of its input, and the validity scan calls it
// repeatedly, moving on by the length it reports. A length of zero is the failure signal between
// the two.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return LowerAscii(c); });
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

Utf8Sequence DecodeUtf8(std::string_view text) {
  if (text.empty()) return {};
  const auto byteAt = [&text](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byteAt(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  uint32_t codePoint = 0;
  // Bounds of the second byte; the later ones are always 0x80 to 0xBF.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  // The lead byte fixes the length and gives the top bits of the code point; C0 and C1 are left
  // out because they could only start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0FU;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07U;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {};  // a continuation byte, C0, C1 or F5 to FF
  }
  // A sequence cut off by the end of the text fails like a malformed one, and this must precede
  // the read of the second byte.
  if (text.size() < length) return {};
  if (byteAt(1) < low || byteAt(1) > high) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const uint8_t next = byteAt(i);
    if (next < 0x80 || next > 0xBF) return {};
    // Each later byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    codePoint = (codePoint << 6U) | (next & 0x3FU);
  }
  return {static_cast<char32_t>(codePoint), length};
}

std::size_t InvalidUtf8Offset(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t length = DecodeUtf8(text.substr(offset)).length;
    // Zero must end the loop, since the offset would no longer advance.
    if (length == 0) return offset;
    offset += length;
  }
  return std::string_view::npos;
}

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\v\f";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // For " ab " this takes 2 bytes from index 1. The result points into the caller's storage.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::optional<bool> ParseBoolWord(std::string_view text) {
  for (const std::string_view word : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == word) return true;
  }
  for (const std::string_view word : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == word) return false;
  }
  return std::nullopt;
}

}  // namespace tarnel
