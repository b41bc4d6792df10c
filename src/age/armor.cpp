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
  const std::string encoded = EncodeBase64(binary, true);
  std::string out;
  out.reserve(kBegin.size() + kEnd.size() + encoded.size() + encoded.size() / kColumns + 4);
  out.append(kBegin).push_back('\n');
  for (std::size_t i = 0; i < encoded.size(); i += kColumns) {
    out.append(encoded, i, kColumns).push_back('\n');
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
  std::string encoded;
  encoded.reserve(text.size());
  bool shortSeen = false;
  while (true) {
    if (!NextLine(&text, &line, &ended)) return Fail(reason, "the armor has no END line");
    if (line == kEnd) break;
    if (line.empty()) return Fail(reason, "the armor has an empty line");
    if (line.size() > kColumns) return Fail(reason, "an armor line is longer than 64 columns");
    if (shortSeen) return Fail(reason, "a short armor line is not the last");
    if (line.size() < kColumns) shortSeen = true;
    encoded.append(line);
  }
  if (!SkipSpace(text).empty()) return Fail(reason, "the armor is followed by other data");
  if (!DecodeBase64(encoded, true, binary)) {
    binary->clear();
    return Fail(reason, "the armor is not canonical base64");
  }
  return true;
}

}  // namespace tarnel::age
