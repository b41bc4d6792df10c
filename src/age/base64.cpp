// SPDX-License-Identifier: Apache-2.0
#include "age/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnel::age {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool IsBase64Char(char c) { return Value(c) >= 0; }

std::string EncodeBase64(std::string_view data, bool padded) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v =
        static_cast<std::uint32_t>(static_cast<unsigned char>(data[i]) << 16) |
        static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1]) << 8) |
        static_cast<unsigned char>(data[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = data.size() - i;
  if (rest == 0) return out;
  auto v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i]) << 16);
  if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1]) << 8);
  out.push_back(kAlphabet[(v >> 18) & 63]);
  out.push_back(kAlphabet[(v >> 12) & 63]);
  if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
  if (padded) out.append(rest == 1 ? "==" : "=");
  return out;
}

bool DecodeBase64(std::string_view text, bool padded, std::string* data) {
  std::size_t pad = 0;
  if (padded) {
    if (text.size() % 4 != 0) return false;
    while (pad < 2 && !text.empty() && text.back() == '=') {
      text.remove_suffix(1);
      ++pad;
    }
  }
  // A single character left over carries no whole byte.
  if (text.size() % 4 == 1) return false;
  if (padded && pad != (4 - text.size() % 4) % 4) return false;
  data->clear();
  data->reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = Value(c);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      data->push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  // The canonical form leaves the bits past the last byte at zero.
  return (bits & ((std::uint32_t{1} << count) - 1)) == 0;
}

}  // namespace tarnel::age
