// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the fuzz targets share: the property check, and a UTF-8 reading written apart from the
// program's own, to check it against.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

// Stops the run, as a finding, when a property does not hold.
inline void require(bool ok, const char* what) {
  if (ok) return;
  (void)std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

// The code point of the well-formed UTF-8 sequence at s[pos], with its length in `width`;
// nullopt where the bytes there are not one (overlong forms, surrogates and values above
// U+10FFFF included).
inline std::optional<uint32_t> DecodeUtf8At(std::string_view s, std::size_t pos,
                                            std::size_t* width) {
  const auto lead = static_cast<uint8_t>(s[pos]);
  std::size_t length = 0;
  uint32_t cp = 0;
  if (lead < 0x80) {
    length = 1;
    cp = lead;
  } else if ((lead & 0xE0U) == 0xC0) {
    length = 2;
    cp = lead & 0x1FU;
  } else if ((lead & 0xF0U) == 0xE0) {
    length = 3;
    cp = lead & 0x0FU;
  } else if ((lead & 0xF8U) == 0xF0) {
    length = 4;
    cp = lead & 0x07U;
  } else {
    return std::nullopt;
  }
  if (pos + length > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(s[pos + k]);
    if ((next & 0xC0U) != 0x80) return std::nullopt;
    cp = (cp << 6U) | (next & 0x3FU);
  }
  static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  *width = length;
  return cp;
}

inline bool IsValidUtf8(std::string_view s) {
  std::size_t pos = 0;
  std::size_t width = 0;
  while (pos < s.size()) {
    if (!DecodeUtf8At(s, pos, &width)) return false;
    pos += width;
  }
  return true;
}

// `text` with each byte that is not part of well-formed UTF-8 replaced by U+FFFD.
inline std::string ReferenceValidUtf8(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  std::size_t width = 0;
  while (pos < text.size()) {
    if (DecodeUtf8At(text, pos, &width)) {
      out.append(text.substr(pos, width));
      pos += width;
    } else {
      out += "\xEF\xBF\xBD";
      ++pos;
    }
  }
  return out;
}

}  // namespace fuzz
