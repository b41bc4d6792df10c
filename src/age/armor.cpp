// SPDX-License-Identifier: Apache-2.0
#include "age/armor.h"

#include <cstddef>

#include "age/base64.h"

namespace tarnel::age {

namespace {

constexpr std::string_view kBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
constexpr std::string_view kEnd = "-----END AGE ENCRYPTED FILE-----";
constexpr std::size_t kColumns = 64;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view SkipSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return text.substr(i);
}

// Takes one line off the front of *text, without its LF or CRLF; false at the end of the text.
// *ended says whether a line ending was there.
bool NextLine(std::string_view* text, std::string_view* line, bool* ended) {
  if (text->empty()) return false;
  const std::size_t newline = text->find('\n');
  if (newline == std::string_view::npos) {
    *line = *text;
    *text = {};
    *ended = false;
    return true;
  }
  *line = text->substr(0, newline);
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  text->remove_prefix(newline + 1);
  *ended = true;
  return true;
}

bool Fail(std::string* reason, std::string_view why) {
  *reason = why;
  return false;
}

}  // namespace

bool StartsArmored(std::string_view text) { return SkipSpace(text).starts_with(kBegin); }

std::string Armor(std::string_view binary) {
  // Line by line, so that the base64 text is never held twice.
  constexpr std::size_t kLineBytes = kColumns / 4 * 3;
  std::string out;
  out.reserve(kBegin.size() + kEnd.size() + (binary.size() / kLineBytes + 1) * (kColumns + 1) + 2);
  out.append(kBegin).push_back('\n');
  for (std::size_t i = 0; i < binary.size(); i += kLineBytes) {
    out.append(EncodeBase64(binary.substr(i, kLineBytes), true)).push_back('\n');
  }
  out.append(kEnd).push_back('\n');
  return out;
}

bool Dearmor(std::string_view text, std::string* binary, std::string* reason) {
  text = SkipSpace(text);
  std::string_view line;
  bool ended = false;
  if (!NextLine(&text, &line, &ended) || line != kBegin || !ended)
    return Fail(reason, "the armor does not start with its BEGIN line");
  // Decoded line by line into *binary, so that the text is not copied first. A line of 64
  // columns is 48 whole bytes; only the last line may be shorter and end in padding, so a line
  // is decoded once the next one shows whether it was the last.
  binary->clear();
  binary->reserve(text.size() / 4 * 3);
  std::string_view pending;
  std::string decoded;
  const auto decode = [&](bool last) {
    if (!DecodeBase64(pending, last, &decoded)) return false;
    binary->append(decoded);
    return true;
  };
  while (true) {
    if (!NextLine(&text, &line, &ended)) return Fail(reason, "the armor has no END line");
    if (line == kEnd) break;
    if (line.empty()) return Fail(reason, "the armor has an empty line");
    if (line.size() > kColumns) return Fail(reason, "an armor line is longer than 64 columns");
    if (!pending.empty()) {
      if (pending.size() < kColumns) return Fail(reason, "a short armor line is not the last");
      if (!decode(false)) return Fail(reason, "the armor is not canonical base64");
    }
    pending = line;
  }
  if (!SkipSpace(text).empty()) return Fail(reason, "the armor is followed by other data");
  if (!decode(true)) return Fail(reason, "the armor is not canonical base64");
  return true;
}

}  // namespace tarnel::age
