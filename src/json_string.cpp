// SPDX-License-Identifier: Apache-2.0
#include "json_string.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnel {

namespace {

// Length of the valid UTF-8 sequence that starts at text[pos] (pos < size), or 0 when the byte
// there does not start one. Overlong forms, encoded surrogates (U+D800 to U+DFFF), code points
// above U+10FFFF and truncated sequences are all invalid; the caller then treats only that one
// byte as bad and goes on with the next, so a valid sequence right after it is kept.
size_t validSequenceLength(std::string_view text, size_t pos) {
  const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byteAt(pos);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // Bounds of the second byte; the later ones are always 0x80 to 0xBF.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5 to FF
  }
  if (text.size() - pos < length) return 0;
  const uint8_t second = byteAt(pos + 1);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    const uint8_t next = byteAt(pos + i);
    if (next < 0x80 || next > 0xBF) return 0;
  }
  return length;
}

// ASCII bytes that cannot be written as themselves inside a JSON string of ours.
constexpr std::array<bool, 128> kAsciiNeedsEscape = [] {
  std::array<bool, 128> table{};
  for (size_t c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  table['<'] = true;
  table['>'] = true;
  table['&'] = true;
  return table;
}();

void appendAsciiEscape(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  const auto value = static_cast<uint8_t>(c);
  out += "\\u00";
  out += kHex[value >> 4U];
  out += kHex[value & 0x0FU];
}

// True when the valid 3-byte sequence at text[pos] is U+2028 or U+2029 (E2 80 A8 / E2 80 A9).
bool isLineOrParagraphSeparator(std::string_view text, size_t pos) {
  return static_cast<uint8_t>(text[pos]) == 0xE2 && static_cast<uint8_t>(text[pos + 1]) == 0x80 &&
         (static_cast<uint8_t>(text[pos + 2]) & 0xFEU) == 0xA8;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  // Bytes that stand for themselves are copied in runs rather than one at a time.
  size_t runStart = 0;
  size_t pos = 0;
  const auto flushRun = [&] { out.append(text.substr(runStart, pos - runStart)); };
  while (pos < text.size()) {
    const auto byte = static_cast<uint8_t>(text[pos]);
    if (byte < 0x80) {
      if (!kAsciiNeedsEscape[byte]) {
        ++pos;
        continue;
      }
      flushRun();
      appendAsciiEscape(out, text[pos]);
      runStart = ++pos;
      continue;
    }
    const size_t length = validSequenceLength(text, pos);
    if (length == 0) {
      flushRun();
      out += "\\ufffd";
      runStart = ++pos;
      continue;
    }
    if (length == 3 && isLineOrParagraphSeparator(text, pos)) {
      flushRun();
      out += static_cast<uint8_t>(text[pos + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      pos += 3;
      runStart = pos;
      continue;
    }
    pos += length;
  }
  flushRun();
  out += '"';
}

void AppendValidUtf8(std::string& out, std::string_view text) {
  size_t runStart = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<uint8_t>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const size_t length = validSequenceLength(text, pos);
    if (length != 0) {
      pos += length;
      continue;
    }
    out.append(text.substr(runStart, pos - runStart));
    out += "\xEF\xBF\xBD";
    runStart = ++pos;
  }
  out.append(text.substr(runStart));
}

}  // namespace tarnel
