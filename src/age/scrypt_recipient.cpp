// SPDX-License-Identifier: Apache-2.0
#include "age/scrypt_recipient.h"

#include <algorithm>
#include <array>

#include "age/base64.h"
#include "age/primitives.h"

namespace tarnel::age {

namespace {

// Wraps the file key under a key stretched from a passphrase, and unwraps it again. WrapScrypt
// draws a salt, derives the key and records salt and work factor in the stanza's arguments.
// UnwrapScrypt checks those arguments and the body's size first, then repeats the derivation and
// tries the body's tag. The label before the salt must be the same on both sides, or the keys
// differ.
constexpr std::string_view kType = "scrypt";
constexpr std::string_view kSaltLabel = "age-encryption.org/v1/scrypt";
constexpr std::size_t kSaltSize = 16;

Unwrapped Invalid(std::string* reason, std::string_view why) {
  *reason = why;
  return Unwrapped::kInvalid;
}

// Decimal without sign or leading zero, as the writer prints it; -1 when it is not.
int ParseLogN(std::string_view text) {
  // Two digits at most, so the value cannot pass 99: "18" gives 18, while "08", "0" and "100" give
  // -1.
  if (text.empty() || text.size() > 2 || text[0] == '0') return -1;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

bool IsScryptStanza(const Stanza& stanza) {
  return !stanza.args.empty() && stanza.args[0] == kType;
}

bool WrapScrypt(const FileKey& fileKey, std::string_view passphrase, int logN, Stanza* stanza,
                std::string* reason) {
  // A new salt for each wrap gives a new key even for a repeated passphrase, which the fixed nonce
  // in WrapFileKey relies on.
  std::array<unsigned char, kSaltSize> salt{};
  if (!RandomBytes(salt.data(), salt.size())) {
    *reason = "no random bytes for the salt";
    return false;
  }
  const std::string_view saltBytes(reinterpret_cast<const char*>(salt.data()), salt.size());
  Key32 key;
  if (!Scrypt(passphrase, std::string(kSaltLabel).append(saltBytes), logN, &key) ||
      !WrapFileKey(key, fileKey, &stanza->body)) {
    *reason = "the file key could not be wrapped";
    return false;
  }
  // Set last, so the arguments are written only once the body is sealed.
  stanza->args = {std::string(kType), EncodeBase64(saltBytes, false), std::to_string(logN)};
  return true;
}

Unwrapped UnwrapScrypt(const Stanza& stanza, std::string_view passphrase, int maxLogN,
                       FileKey* fileKey, std::string* reason) {
  if (!IsScryptStanza(stanza)) return Unwrapped::kOtherType;
  if (stanza.args.size() != 3) return Invalid(reason, "an scrypt stanza has the wrong arguments");
  std::string salt;
  if (!DecodeBase64(stanza.args[1], false, &salt) || salt.size() != kSaltSize)
    return Invalid(reason, "an scrypt stanza's salt is malformed");
  const int logN = ParseLogN(stanza.args[2]);
  if (logN < 1) return Invalid(reason, "an scrypt stanza's work factor is malformed");
  // Each step of logN doubles the time and memory scrypt takes, and the number comes from the
  // message, so the caller's limit is applied before deriving.
  if (logN > maxLogN) {
    *reason = "the scrypt work factor " + std::to_string(logN) + " is above the limit of " +
              std::to_string(maxLogN);
    return Unwrapped::kInvalid;
  }
  if (stanza.body.size() != kFileKeySize + kTagSize)
    return Invalid(reason, "an scrypt stanza's body has the wrong size");
  Key32 key;
  if (!Scrypt(passphrase, std::string(kSaltLabel).append(salt), logN, &key))
    return Invalid(reason, "the scrypt key could not be derived");
  // A wrong passphrase shows up only as a tag that does not verify, and so gives kNoMatch, not
  // kInvalid.
  return UnwrapFileKey(key, stanza.body, fileKey) ? Unwrapped::kFileKey : Unwrapped::kNoMatch;
}

}  // namespace tarnel::age
