// SPDX-License-Identifier: Apache-2.0
#include "age/base64.h"

#include <array>
#include <cstdint>

namespace tarnel::age {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each character's six bits, or kInvalid: a message's armor is most of its size, so the decoder
// looks characters up in a table instead of testing ranges.
constexpr std::uint32_t kInvalid = 0x100;
constexpr std::array<std::uint32_t, 256> kValues = [] {
  std::array<std::uint32_t, 256> values{};
  values.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint32_t>(i);
  }
  return values;
}();

std::uint32_t Value(char c) { return kValues[static_cast<unsigned char>(c)]; }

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
    const std::uint32_t a = Value(text[i]);
    const std::uint32_t b = Value(text[i + 1]);
    const std::uint32_t c = Value(text[i + 2]);
    const std::uint32_t d = Value(text[i + 3]);
    invalid |= a | b | c | d;
    const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
    out[at] = static_cast<unsigned char>(v >> 16);
    out[at + 1] = static_cast<unsigned char>(v >> 8);
    out[at + 2] = static_cast<unsigned char>(v);
    at += 3;
  }
  if ((invalid & kInvalid) != 0) return false;
  if (rest != 0) {
    const std::uint32_t a = Value(text[i]);
    const std::uint32_t b = Value(text[i + 1]);
    const std::uint32_t c = rest == 3 ? Value(text[i + 2]) : 0;
    if (((a | b | c) & kInvalid) != 0) return false;
    const std::uint32_t v = a << 18 | b << 12 | c << 6;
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
