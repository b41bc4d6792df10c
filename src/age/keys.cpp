// SPDX-License-Identifier: Apache-2.0
#include "age/keys.h"

#include <algorithm>

#include "age/bech32.h"

namespace tarnel::age {

namespace {

// Turns X25519 keys into their printed bech32 text and back. Both decoders go through Decode,
// which tests prefix, length and checksum in that order, so that the reason names the first thing
// wrong, and fills the output only when all three hold. The encoders do the reverse. Temporary
// copies of the key bytes are cleared before a function returns.
constexpr std::string_view kSecretHrp = "age-secret-key-";
constexpr std::string_view kRecipientHrp = "age";
// The human-readable part, the separator, 52 characters of data and 6 of checksum.
constexpr std::size_t kSecretKeyLength = 15 + 1 + 52 + 6;
// 32 bytes are 256 bits, which take 52 characters of 5 bits, so a recipient has 62 characters and
// a secret key 74.
constexpr std::size_t kRecipientLength = 3 + 1 + 52 + 6;

bool Fail(std::string* reason, std::string_view why) {
  *reason = why;
  return false;
}

// Folds only `text`, and only ASCII letters, so `lowerPrefix` must already be lower case. Both
// "AGE1" and "age1" match "age1".
bool StartsCaseless(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    const char c = text[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != lowerPrefix[i]) return false;
  }
  return true;
}

// The common path of both forms: prefix, length, then the checksum; the data goes to `out`.
bool Decode(std::string_view text, std::string_view hrp, std::size_t length, std::string_view what,
            unsigned char* out, std::string* reason) {
  const std::string prefix = std::string(hrp) + "1";
  if (!StartsCaseless(text, prefix))
    return Fail(reason, "the " + std::string(what) + " does not start with " +
                            (hrp == kSecretHrp ? std::string("AGE-SECRET-KEY-1") : prefix));
  // The message gives the count and not the text, which may be a secret key.
  if (text.size() != length)
    return Fail(reason, "the " + std::string(what) + " has " + std::to_string(text.size()) +
                            " characters instead of " + std::to_string(length));
  std::string decodedHrp;
  std::string data;
  const bool decoded = DecodeBech32(text, &decodedHrp, &data);
  // Bech32 splits at the last "1", so a text with a further "1" can pass the prefix test and still
  // carry another human-readable part. The size test guards the copy, as `out` has room for
  // kX25519Size bytes.
  const bool whole = decoded && decodedHrp == hrp && data.size() == kX25519Size;
  if (whole) std::copy(data.begin(), data.end(), out);
  // Cleared before the result is tested, so neither outcome leaves key bytes behind.
  ClearString(&data);
  if (!whole)
    return Fail(reason, "the " + std::string(what) + "'s checksum or characters are wrong");
  return true;
}

}  // namespace

bool DecodeSecretKey(std::string_view text, Key32* key, std::string* reason) {
  return Decode(text, kSecretHrp, kSecretKeyLength, "key", key->data(), reason);
}

bool DecodeRecipient(std::string_view text, X25519Point* point, std::string* reason) {
  return Decode(text, kRecipientHrp, kRecipientLength, "recipient", point->data(), reason);
}

// The returned text is itself the secret, and the caller has to clear it.
std::string EncodeSecretKey(const Key32& key) {
  std::string data(reinterpret_cast<const char*>(key.data()), key.size());
  std::string text = EncodeBech32(kSecretHrp, data);
  ClearString(&data);
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return text;
}

std::string EncodeRecipient(const X25519Point& point) {
  return EncodeBech32(kRecipientHrp,
                      std::string_view(reinterpret_cast<const char*>(point.data()), point.size()));
}

}  // namespace tarnel::age
