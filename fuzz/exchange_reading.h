// SPDX-License-Identifier: Apache-2.0
#pragma once

// The readings of HTTP text that fuzz_exchange's script, library model and oracle share, written
// from the standard (RFC 9110, RFC 9112) apart from the program's own.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Optional whitespace, as the standard has it: spaces and tabs.
inline std::string_view TrimOws(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

inline bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

inline bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The elements of comma-separated lists, empty ones left out.
inline std::vector<std::string> ListElements(const std::vector<std::string>& values) {
  std::vector<std::string> elements;
  for (const std::string& value : values) {
    size_t start = 0;
    while (start <= value.size()) {
      const size_t comma = std::min(value.find(',', start), value.size());
      const std::string_view element =
          TrimOws(std::string_view(value).substr(start, comma - start));
      if (!element.empty()) elements.emplace_back(element);
      start = comma + 1;
    }
  }
  return elements;
}

// A chunked body (RFC 9112 §7.1): chunks of hex size, extensions after ";", CRLF line ends, the
// last chunk and a trailer section ended by an empty line.
struct ChunkedBody {
  bool complete = false;  // false: cut short, or malformed
  std::vector<std::string> chunks;
  std::vector<std::string> trailers;  // lines, without their CRLF
};

inline ChunkedBody ReadChunked(std::string_view raw) {
  ChunkedBody body;
  size_t at = 0;
  const auto line = [&raw, &at](std::string_view* text) {
    const size_t end = raw.find("\r\n", at);
    if (end == std::string_view::npos) return false;
    *text = raw.substr(at, end - at);
    at = end + 2;
    return text->find_first_of("\r\n") == std::string_view::npos;
  };
  while (true) {
    std::string_view sizeLine;
    if (!line(&sizeLine)) return body;
    size_t digits = 0;
    unsigned long long size = 0;
    while (digits < sizeLine.size()) {
      const char c = Lower(sizeLine[digits]);
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      if (!hex) break;
      size = size * 16 + static_cast<unsigned long long>(c <= '9' ? c - '0' : c - 'a' + 10);
      ++digits;
    }
    if (digits == 0 || digits > 15) return body;
    const std::string_view extension = TrimOws(sizeLine.substr(digits));
    if (!extension.empty() && extension.front() != ';') return body;
    if (size == 0) break;
    if (size > raw.size() - at || raw.substr(at + size, 2) != "\r\n") return body;
    body.chunks.emplace_back(raw.substr(at, size));
    at += size + 2;
  }
  while (true) {
    std::string_view trailer;
    if (!line(&trailer)) return body;
    if (trailer.empty()) break;
    body.trailers.emplace_back(trailer);
  }
  body.complete = true;
  return body;
}

// Malformed by the rules of HTTP/2 (RFC 9113 §8.2.2, §8.1.1), which the HTTP/2 library applies
// before anything of the head is used: connection-specific fields, and a content-length that is
// not one plain number.
inline bool Http2HeadMalformed(const std::vector<std::string>& lines) {
  int lengths = 0;
  for (const std::string& line : lines) {
    const size_t colon = line.find(':');
    const std::string_view name = std::string_view(line).substr(0, colon);
    const std::string_view value =
        colon == std::string::npos ? "" : TrimOws(std::string_view(line).substr(colon + 1));
    for (const std::string_view forbidden :
         {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade"}) {
      if (name == forbidden) return true;
    }
    if (name == "te" && value != "trailers") return true;
    if (name == "content-length" && (++lengths > 1 || !AllDigits(value) || value.size() > 18)) {
      return true;
    }
  }
  return false;
}

}  // namespace fuzz
