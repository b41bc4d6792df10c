// SPDX-License-Identifier: Apache-2.0
#include "age/base64.h"

#include <array>
#include <cstdint>

namespace tarnel::age {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each character's six bits, or kInvalid: a message's armor is most of its size, so the decoder
// looks characters up in tables instead of testing ranges. kPlaced holds each value already
// shifted to its place in a group of four, with kInvalid above the 24 bits of a group.
constexpr std::uint32_t kInvalid = 0x80000000U;
using Table = std::array<std::uint32_t, 256>;
constexpr std::array<Table, 4> kPlaced = [] {
  std::array<Table, 4> tables{};
  for (std::size_t place = 0; place < tables.size(); ++place) {
    tables[place].fill(kInvalid);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
      tables[place][static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint32_t>(i)
                                                                << (6 * (3 - place));
    }
  }
  return tables;
}();

std::uint32_t Placed(std::size_t place, char c) {
  return kPlaced[place][static_cast<unsigned char>(c)];
}

std::uint32_t Value(char c) { return Placed(3, c); }

std::uint32_t Byte(std::string_view data, std::size_t i) {
  return static_cast<unsigned char>(data[i]);
}

}  // namespace

bool IsBase64Char(char c) { return Value(c) != kInvalid; }

std::size_t Base64Size(std::size_t size, bool padded) {
  const std::size_t rest = size % 3;
  return size / 3 * 4 + (rest == 0 ? 0 : padded ? 4 : rest + 1);
}

void EncodeBase64(std::string_view data, bool padded, char* out) {
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = Byte(data, i) << 16 | Byte(data, i + 1) << 8 | Byte(data, i + 2);
    out[0] = kAlphabet[(v >> 18) & 63];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = kAlphabet[v & 63];
    out += 4;
  }
  const std::size_t rest = data.size() - i;
  if (rest == 0) return;
  std::uint32_t v = Byte(data, i) << 16;
  if (rest == 2) v |= Byte(data, i + 1) << 8;
  *out++ = kAlphabet[(v >> 18) & 63];
  *out++ = kAlphabet[(v >> 12) & 63];
  if (rest == 2) *out++ = kAlphabet[(v >> 6) & 63];
  if (!padded) return;
  *out++ = '=';
  if (rest == 1) *out = '=';
}

std::string EncodeBase64(std::string_view data, bool padded) {
  std::string out(Base64Size(data.size(), padded), '\0');
  EncodeBase64(data, padded, out.data());
  return out;
}

bool DecodeBase64(std::string_view text, bool padded, unsigned char* out, std::size_t* size) {
  std::size_t pad = 0;
  if (padded) {
    if (text.size() % 4 != 0) return false;
    while (pad < 2 && !text.empty() && text.back() == '=') {
      text.remove_suffix(1);
      ++pad;
    }
  }
  // A single character left over carries no whole byte.
  const std::size_t rest = text.size() % 4;
  if (rest == 1) return false;
  if (padded && pad != (4 - rest) % 4) return false;
  // Whole groups of four characters: three bytes each, written behind the characters read.
  std::size_t at = 0;
  std::size_t i = 0;
  std::uint32_t invalid = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const std::uint32_t v = Placed(0, text[i]) | Placed(1, text[i + 1]) | Placed(2, text[i + 2]) |
                            Placed(3, text[i + 3]);
    invalid |= v;
    out[at] = static_cast<unsigned char>(v >> 16);
    out[at + 1] = static_cast<unsigned char>(v >> 8);
    out[at + 2] = static_cast<unsigned char>(v);
    at += 3;
  }
  if ((invalid & kInvalid) != 0) return false;
  if (rest != 0) {
    const std::uint32_t v =
        Placed(0, text[i]) | Placed(1, text[i + 1]) | (rest == 3 ? Placed(2, text[i + 2]) : 0);
    if ((v & kInvalid) != 0) return false;
    // The canonical form leaves the bits past the last byte at zero.
    if ((v & (rest == 2 ? 0xffffU : 0xffU)) != 0) return false;
    out[at++] = static_cast<unsigned char>(v >> 16);
    if (rest == 3) out[at++] = static_cast<unsigned char>(v >> 8);
  }
  *size = at;
  return true;
}

bool DecodeBase64(std::string_view text, bool padded, std::string* data) {
  data->resize(text.size() / 4 * 3 + 2);
  std::size_t size = 0;
  const bool decoded =
      DecodeBase64(text, padded, reinterpret_cast<unsigned char*>(data->data()), &size);
  data->resize(decoded ? size : 0);
  return decoded;
}

}  // namespace tarnel::age
