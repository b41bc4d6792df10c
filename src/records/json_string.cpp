// SPDX-License-Identifier: Apache-2.0
#include "records/json_string.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/text.h"

namespace tarnel {

namespace {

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

// The bytes written, where only their number is wanted.
struct ByteCount {
  size_t size = 0;
  ByteCount& operator+=(std::string_view text) {
    size += text.size();
    return *this;
  }
  ByteCount& operator+=(char /*c*/) {
    ++size;
    return *this;
  }
};

template <typename Out>
void appendAsciiEscape(Out& out, char c) {
  switch (c) {
    case '"':
      out += std::string_view("\\\"");
      return;
    case '\\':
      out += std::string_view("\\\\");
      return;
    case '\b':
      out += std::string_view("\\b");
      return;
    case '\f':
      out += std::string_view("\\f");
      return;
    case '\n':
      out += std::string_view("\\n");
      return;
    case '\r':
      out += std::string_view("\\r");
      return;
    case '\t':
      out += std::string_view("\\t");
      return;
    default:
      break;
  }
  const auto value = static_cast<uint8_t>(c);
  out += std::string_view("\\u00");
  out += LowerHexDigit(value >> 4U);
  out += LowerHexDigit(value);
}

// One writer for the text and for its length, so that the two cannot disagree.
template <typename Out>
void writeJsonStringContent(Out& out, std::string_view text) {
  size_t runStart = 0;
  size_t pos = 0;
  const auto flushRun = [&] { out += text.substr(runStart, pos - runStart); };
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
    // Only the byte that starts no valid sequence is replaced, not the sequence after it.
    const Utf8Sequence sequence = DecodeUtf8(text.substr(pos));
    if (sequence.length == 0) {
      flushRun();
      out += std::string_view("\\ufffd");
      runStart = ++pos;
      continue;
    }
    if (sequence.codePoint == U'\u2028' || sequence.codePoint == U'\u2029') {
      flushRun();
      out += std::string_view(sequence.codePoint == U'\u2028' ? "\\u2028" : "\\u2029");
      pos += sequence.length;
      runStart = pos;
      continue;
    }
    pos += sequence.length;
  }
  flushRun();
}

template <typename Out>
void writeJsonString(Out& out, std::string_view text) {
  out += '"';
  writeJsonStringContent(out, text);
  out += '"';
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  writeJsonString(out, text);
}

void AppendJsonStringContent(std::string& out, std::string_view text) {
  writeJsonStringContent(out, text);
}

size_t JsonStringSize(std::string_view text) {
  ByteCount count;
  writeJsonString(count, text);
  return count.size;
}

void AppendValidUtf8(std::string& out, std::string_view text) {
  size_t runStart = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<uint8_t>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const size_t length = DecodeUtf8(text.substr(pos)).length;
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
