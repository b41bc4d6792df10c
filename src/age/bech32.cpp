// SPDX-License-Identifier: Apache-2.0
#include "age/bech32.h"

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnel::age {

namespace {

// Converts between bytes and bech32 text: a prefix, a '1', the data in five-bit groups written
// with this alphabet, and six checksum characters. Both directions run PolyMod over the expanded
// prefix followed by the groups. Encoding picks the checksum that brings the result to 1, and
// decoding demands that 1 before it regroups the data into bytes.
constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// The remainder is kept in 30 bits. A step shifts in one five-bit value, and each of the five bits
// pushed out at the top selects a generator word to xor in.
std::uint32_t PolyMod(const std::vector<std::uint8_t>& values) {
  constexpr std::uint32_t kGenerator[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                          0x2a1462b3};
  std::uint32_t chk = 1;
  for (const std::uint8_t v : values) {
    const std::uint32_t top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) chk ^= kGenerator[i];
    }
  }
  return chk;
}

// Splits characters into values below 32, high bits first, then a zero, then the low five bits:
// "age" gives 3 3 3 0 1 7 5.
std::vector<std::uint8_t> ExpandHrp(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  out.reserve(hrp.size() * 2 + 1);
  for (const char c : hrp)
    out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
  out.push_back(0);
  for (const char c : hrp)
    out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
  return out;
}

// Regroups bits; when decoding (pad=false), leftover bits must be fewer than `from` and zero.
bool ConvertBits(const std::vector<std::uint8_t>& in, int from, int to, bool pad,
                 std::vector<std::uint8_t>* out) {
  std::uint32_t acc = 0;
  int bits = 0;
  const std::uint32_t maxv = (std::uint32_t{1} << to) - 1;
  for (const std::uint8_t v : in) {
    // Old bits may run off the top of acc: just the lowest `bits` of it are still wanted. From 8
    // to 5 bits, the byte 0xff gives 31, and its last three bits are padded to 28.
    acc = (acc << from) | v;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out->push_back(static_cast<std::uint8_t>((acc >> bits) & maxv));
    }
  }
  if (pad) {
    if (bits > 0) out->push_back(static_cast<std::uint8_t>((acc << (to - bits)) & maxv));
    return true;
  }
  // 52 groups are 260 bits: 32 bytes and four spare bits, which must be zero. A lone group leaves
  // five and is refused.
  return bits < from && ((acc << (to - bits)) & maxv) == 0;
}

// The data of a secret key passes through these buffers.
void Wipe(std::vector<std::uint8_t>* buffer) { OPENSSL_cleanse(buffer->data(), buffer->size()); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string EncodeBech32(std::string_view hrp, std::string_view data) {
  std::string lowerHrp;
  for (const char c : hrp) lowerHrp.push_back(Lower(c));
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  std::vector<std::uint8_t> groups;
  groups.reserve(data.size() * 2 + 1);
  ConvertBits(bytes, 8, 5, true, &groups);
  std::vector<std::uint8_t> values = ExpandHrp(lowerHrp);
  // Reserved before the data goes in, so that it stays in the one buffer wiped below.
  values.reserve(values.size() + groups.size() + 6);
  values.insert(values.end(), groups.begin(), groups.end());
  values.insert(values.end(), 6, 0);
  // Six zeros hold the checksum's place; the xor makes the finished text come out at 1, as
  // DecodeBech32 expects.
  const std::uint32_t mod = PolyMod(values) ^ 1;
  std::string out = lowerHrp + "1";
  out.reserve(out.size() + groups.size() + 6);
  for (const std::uint8_t g : groups) out.push_back(kCharset[g]);
  for (int i = 0; i < 6; ++i) out.push_back(kCharset[(mod >> (5 * (5 - i))) & 31]);
  Wipe(&bytes);
  Wipe(&groups);
  Wipe(&values);
  return out;
}

bool DecodeBech32(std::string_view text, std::string* hrp, std::string* data) {
  bool lower = false;
  bool upper = false;
  for (const char c : text) {
    if (c < 33 || c > 126) return false;
    if (c >= 'a' && c <= 'z') lower = true;
    if (c >= 'A' && c <= 'Z') upper = true;
  }
  if (lower && upper) return false;
  // The last '1' separates, as the alphabet has none; an earlier one belongs to the prefix. At
  // least six characters must follow it, which the resize below relies on.
  const std::size_t separator = text.rfind('1');
  if (separator == std::string_view::npos || separator == 0 || text.size() - separator < 7)
    return false;
  std::string name;
  for (const char c : text.substr(0, separator)) name.push_back(Lower(c));
  // Room reserved up front, so that no copy of the data is left behind by a reallocation.
  std::vector<std::uint8_t> values = ExpandHrp(name);
  values.reserve(values.size() + text.size());
  std::vector<std::uint8_t> groups;
  groups.reserve(text.size());
  for (const char c : text.substr(separator + 1)) {
    const std::size_t v = kCharset.find(Lower(c));
    if (v == std::string_view::npos) return false;
    values.push_back(static_cast<std::uint8_t>(v));
    groups.push_back(static_cast<std::uint8_t>(v));
  }
  const bool checked = PolyMod(values) == 1;
  Wipe(&values);
  groups.resize(groups.size() - 6);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size());
  const bool whole = checked && ConvertBits(groups, 5, 8, false, &bytes);
  Wipe(&groups);
  // On failure *hrp and *data keep what they held.
  if (whole) {
    *hrp = name;
    data->assign(bytes.begin(), bytes.end());
  }
  Wipe(&bytes);
  return whole;
}

}  // namespace tarnel::age
