// SPDX-License-Identifier: Apache-2.0
// The quoted-value formatter of the option parser's error lines, and the quoting of the printed
// ready-to-run lines, on the input as a value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "text/quote.h"

namespace {

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0U | (cp >> 6U));
    out += static_cast<char>(0x80U | (cp & 0x3FU));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0U | (cp >> 12U));
    out += static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU));
    out += static_cast<char>(0x80U | (cp & 0x3FU));
  } else {
    out += static_cast<char>(0xF0U | (cp >> 18U));
    out += static_cast<char>(0x80U | ((cp >> 12U) & 0x3FU));
    out += static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU));
    out += static_cast<char>(0x80U | (cp & 0x3FU));
  }
}

uint32_t readHex(std::string_view s, std::size_t pos, std::size_t digits) {
  fuzz::require(pos + digits <= s.size(), "a hex escape runs past the end");
  uint32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = s[pos + i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      fuzz::require(false, "not a lower-case hex digit in an escape");
    }
    value = (value << 4U) | digit;
  }
  return value;
}

// The bytes a quoted value stands for. \xNN is one raw byte; \u and \U a code point in UTF-8.
std::string unquote(std::string_view quoted) {
  fuzz::require(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"',
                "not in quotes");
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    fuzz::require(c != '"', "a raw double quote inside");
    if (c != '\\') {
      out += c;
      continue;
    }
    fuzz::require(i + 1 < body.size(), "a backslash at the end");
    const char kind = body[++i];
    switch (kind) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
      case '"':
        out += kind;
        break;
      case 'x':
        out += static_cast<char>(readHex(body, i + 1, 2));
        i += 2;
        break;
      case 'u':
      case 'U': {
        const std::size_t digits = kind == 'u' ? 4 : 8;
        const uint32_t cp = readHex(body, i + 1, digits);
        fuzz::require(cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF), "an escape of no code point");
        fuzz::require(kind == 'u' || cp >= 0x10000, "\\U where \\u would do");
        appendUtf8(out, cp);
        i += digits;
        break;
      }
      default:
        fuzz::require(false, "an unknown escape");
    }
  }
  return out;
}

bool isPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_./:@%+=,").find(c) != std::string_view::npos;
}

// A word read back as dash, bash, zsh, fish and tcsh all read it, history expansion included,
// written apart from the program's quoting; a finding where any of them could read it otherwise.
// Unquoted: plain characters only, not beginning with "=" (zsh) or "%" (fish). Otherwise single
// quotes holding no "!" (tcsh expands it there) and no backslash before "\\" or "'" (fish
// reads those as escapes), and outside them only a backslash before "'", "\\" or "!".
std::string readShellWord(std::string_view word) {
  fuzz::require(!word.empty(), "an empty word");
  if (word.find_first_of("'\\") == std::string_view::npos) {
    fuzz::require(word.front() != '=' && word.front() != '%', "a word begins with = or %");
    for (const char c : word) fuzz::require(isPlain(c), "an unquoted character a shell reads");
    return std::string(word);
  }
  if (word == "''") return "";
  std::string out;
  std::size_t i = 0;
  while (i < word.size()) {
    if (word[i] == '\\') {
      fuzz::require(i + 1 < word.size(), "a backslash at the end");
      const char next = word[i + 1];
      fuzz::require(next == '\'' || next == '\\' || next == '!', "an escape some shell reads");
      out += next;
      i += 2;
      continue;
    }
    fuzz::require(word[i] == '\'', "an unquoted character beside quoted ones");
    const std::size_t close = word.find('\'', i + 1);
    fuzz::require(close != std::string_view::npos, "an unclosed quote");
    const std::string_view inside = word.substr(i + 1, close - i - 1);
    fuzz::require(!inside.empty(), "empty quotes in a word");
    for (std::size_t k = 0; k < inside.size(); ++k) {
      fuzz::require(inside[k] != '!', "a ! inside quotes");
      if (inside[k] == '\\') {
        fuzz::require(k + 1 < inside.size() && inside[k + 1] != '\\',
                      "a backslash fish reads as an escape inside quotes");
      }
    }
    out += inside;
    i = close + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::string quoted = tarnel::QuoteValue(value);
  std::size_t pos = 0;
  while (pos < quoted.size()) {
    std::size_t width = 0;
    const std::optional<uint32_t> cp = fuzz::DecodeUtf8At(quoted, pos, &width);
    fuzz::require(cp.has_value(), "the output is not valid UTF-8");
    fuzz::require(*cp >= 0x20 && (*cp < 0x7F || *cp > 0x9F),
                  "a raw control character in the output");
    pos += width;
  }
  fuzz::require(unquote(quoted) == value, "unquoting does not give the value back");

  const std::string word = tarnel::ShellWord(value);
  fuzz::require(readShellWord(word) == value, "the shell word does not read back as the value");
  // As printed: what the terminal is shown escaped reads back as the same escapes.
  const std::string shown = tarnel::PrintableText(word);
  fuzz::require(shown.find_first_of("\n\r") == std::string::npos, "a printed word spans lines");
  fuzz::require(readShellWord(shown) == tarnel::PrintableText(value),
                "the printed word does not read back as the printed value");
  return 0;
}
