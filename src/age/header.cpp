// SPDX-License-Identifier: Apache-2.0
#include "age/header.h"

#include <algorithm>

#include "age/base64.h"

namespace tarnel::age {

namespace {

// Reads and writes the text header of an age message: a version line, stanzas of arguments and a
// base64 body, and a line with the MAC. ParseHeader walks it line by line with one offset and
// reports the stanzas, the bytes the MAC covers and where the payload starts; it checks the MAC's
// form, not its value. For writing, WriteHeaderWithoutMac gives the covered bytes and MacLine the
// rest of the last line, so the MAC can be computed in between. FindHeaderEnd finds the header's
// end without parsing it.
constexpr std::string_view kVersionLine = "age-encryption.org/v1";
constexpr std::string_view kVersionPrefix = "age-encryption.org/";
constexpr std::size_t kColumns = 64;

// Takes one LF-ended line off the front of the message; false when no LF is left.
bool NextLine(std::string_view message, std::size_t* offset, std::string_view* line) {
  // Unlike in the armor, a CR is not stripped: it stays in the line and fails the checks made on
  // it.
  const std::size_t newline = message.find('\n', *offset);
  if (newline == std::string_view::npos) return false;
  *line = message.substr(*offset, newline - *offset);
  *offset = newline + 1;
  return true;
}

bool Fail(std::string* reason, std::string_view why) {
  *reason = why;
  return false;
}

bool IsVisible(char c) { return c >= 0x21 && c <= 0x7e; }

bool ParseArguments(std::string_view text, std::vector<std::string>* args) {
  while (true) {
    const std::size_t space = text.find(' ');
    const std::string_view arg = text.substr(0, space);
    // Two spaces in a row, or one at either end, yield an empty argument, so they are refused
    // here.
    if (arg.empty() || !std::all_of(arg.begin(), arg.end(), IsVisible)) return false;
    args->emplace_back(arg);
    if (space == std::string_view::npos) return true;
    text.remove_prefix(space + 1);
  }
}

// The body lines that follow a stanza's arguments, up to and including the short line.
bool ParseBody(std::string_view message, std::size_t* offset, std::string* body,
               std::string* reason) {
  std::string encoded;
  std::string_view line;
  // A line of 64 columns means that another follows. A 32-byte body is one line of 43 characters;
  // a 48-byte body is a full line and then an empty one.
  do {
    if (!NextLine(message, offset, &line)) return Fail(reason, "the header is cut short");
    if (line.size() > kColumns) return Fail(reason, "a stanza line is longer than 64 columns");
    if (!std::all_of(line.begin(), line.end(), IsBase64Char))
      return Fail(reason, "a stanza's body is not base64");
    encoded.append(line);
  } while (line.size() == kColumns);
  if (!DecodeBase64(encoded, false, body))
    return Fail(reason, "a stanza's body is not canonical base64");
  return true;
}

}  // namespace

bool ParseHeader(std::string_view message, Header* header, std::string* reason) {
  std::size_t offset = 0;
  std::string_view line;
  if (!NextLine(message, &offset, &line)) {
    return Fail(reason, message.starts_with(kVersionPrefix) ? "the header is cut short"
                                                            : "the data is no age message");
  }
  if (line != kVersionLine) {
    return Fail(reason, line.starts_with(kVersionPrefix) ? "the message's version is not supported"
                                                         : "the data is no age message");
  }
  // Drops the stanzas of an earlier use. A failure further down can leave some of the new ones
  // here, so the header counts only when true is returned.
  header->stanzas.clear();
  while (true) {
    const std::size_t lineStart = offset;
    if (!NextLine(message, &offset, &line)) return Fail(reason, "the header is cut short");
    if (line.starts_with("--- ")) {
      if (header->stanzas.empty()) return Fail(reason, "the header names no recipient");
      std::string mac;
      if (!DecodeBase64(line.substr(4), false, &mac) || mac.size() != kMacSize)
        return Fail(reason, "the header's MAC is malformed");
      // The size was checked above, as the copy itself has no bound on the array.
      std::copy(mac.begin(), mac.end(), header->mac.begin());
      // The MAC covers everything from the version line through the "---", but not the space after
      // it: the same span that WriteHeaderWithoutMac produces.
      header->macInput = message.substr(0, lineStart + 3);
      header->payloadStart = offset;
      return true;
    }
    if (!line.starts_with("-> ")) return Fail(reason, "a header line is malformed");
    Stanza stanza;
    if (!ParseArguments(line.substr(3), &stanza.args))
      return Fail(reason, "a stanza's arguments are malformed");
    if (!ParseBody(message, &offset, &stanza.body, reason)) return false;
    header->stanzas.push_back(std::move(stanza));
  }
}

std::size_t FindHeaderEnd(std::string_view message, HeaderEndSearch* search) {
  while (true) {
    // The search can resume on a longer message that starts with the same bytes: lineStart marks
    // the line in progress, and scanned the part already known to hold no further LF.
    const std::size_t newline = message.find('\n', std::max(search->lineStart, search->scanned));
    if (newline == std::string_view::npos) {
      search->scanned = message.size();
      return std::string_view::npos;
    }
    const std::string_view line = message.substr(search->lineStart, newline - search->lineStart);
    search->lineStart = newline + 1;
    // A looser test than ParseHeader's, which judges the form. Stanza lines start with "->" and
    // base64 has no '-', so in a well-formed header this matches the MAC line alone.
    if (line.starts_with("---")) return newline + 1;
  }
}

std::string WriteHeaderWithoutMac(const std::vector<Stanza>& stanzas) {
  std::string out(kVersionLine);
  out.push_back('\n');
  for (const Stanza& stanza : stanzas) {
    out.append("->");
    for (const std::string& arg : stanza.args) out.append(" ").append(arg);
    out.push_back('\n');
    const std::string encoded = EncodeBase64(stanza.body, false);
    // Every full line is followed by another; the last is shorter, empty when need be.
    std::size_t i = 0;
    // The subtraction cannot wrap, as i advances only while a full line remains.
    for (; encoded.size() - i >= kColumns; i += kColumns) {
      out.append(encoded, i, kColumns).push_back('\n');
    }
    out.append(encoded, i).push_back('\n');
  }
  out.append("---");
  return out;
}

std::string MacLine(const std::array<unsigned char, kMacSize>& mac) {
  const std::string_view bytes(reinterpret_cast<const char*>(mac.data()), mac.size());
  // This space completes the "--- " that ParseHeader looks for.
  std::string line(1, ' ');
  line.append(EncodeBase64(bytes, false)).push_back('\n');
  return line;
}

}  // namespace tarnel::age
