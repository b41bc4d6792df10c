// SPDX-License-Identifier: Apache-2.0
#include "age/x25519_recipient.h"

#include <algorithm>
#include <string_view>

#include "age/base64.h"

namespace tarnel::age {

namespace {

// Wraps the file key for the holder of an X25519 key, and unwraps it with that key. The sender
// combines a one-time key with the recipient's public key and puts the one-time public half, the
// share, in the stanza. The holder combines its own secret with that share and reaches the same
// shared secret. Both sides then pass through WrapKey, so they get the same wrapping key only if
// share and recipient match too.
constexpr std::string_view kType = "X25519";
constexpr std::string_view kInfo = "age-encryption.org/v1/X25519";

std::string_view View(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The wrapping key: HKDF of the shared secret, salted with the share and the recipient.
bool WrapKey(const Key32& shared, const X25519Point& share, const X25519Point& recipient,
             Key32* key) {
  // The order, share and then recipient, is part of the derivation: swapping them on one side
  // would give a different key.
  std::string salt(View(share.data(), share.size()));
  salt.append(View(recipient.data(), recipient.size()));
  return Hkdf(shared.data(), shared.size(), salt, kInfo, key->data(), key->size());
}

Unwrapped Invalid(std::string* reason, std::string_view why) {
  *reason = why;
  return Unwrapped::kInvalid;
}

}  // namespace

bool WrapX25519(const FileKey& fileKey, const X25519Point& recipient, Stanza* stanza,
                std::string* reason) {
  // Drawn anew for each wrap, so the wrapping key is new each time as well. The secrets declared
  // here clear themselves on every return.
  Key32 ephemeral;
  X25519Point share{};
  Key32 shared;
  Key32 key;
  if (!RandomBytes(ephemeral.data(), ephemeral.size())) {
    *reason = "no random bytes for the ephemeral key";
    return false;
  }
  // One call yields both the shared secret and the share, the public half of the ephemeral key.
  if (!X25519Shared(ephemeral, recipient.data(), &shared, share.data())) {
    *reason = "the recipient is not a usable X25519 key";
    return false;
  }
  if (!WrapKey(shared, share, recipient, &key) || !WrapFileKey(key, fileKey, &stanza->body)) {
    *reason = "the file key could not be wrapped";
    return false;
  }
  stanza->args = {std::string(kType), EncodeBase64(View(share.data(), share.size()), false)};
  return true;
}

Unwrapped UnwrapX25519(const Stanza& stanza, const Key32& identity, FileKey* fileKey,
                       std::string* reason) {
  // Another kind of stanza is not an error, so `reason` is left alone.
  if (stanza.args.empty() || stanza.args[0] != kType) return Unwrapped::kOtherType;
  if (stanza.args.size() != 2) return Invalid(reason, "an X25519 stanza has the wrong arguments");
  std::string decoded;
  // The size test also guards the copy into the 32-byte share below.
  if (!DecodeBase64(stanza.args[1], false, &decoded) || decoded.size() != kX25519Size)
    return Invalid(reason, "an X25519 stanza's share is malformed");
  if (stanza.body.size() != kFileKeySize + kTagSize)
    return Invalid(reason, "an X25519 stanza's body has the wrong size");
  X25519Point share{};
  std::copy(decoded.begin(), decoded.end(), share.begin());
  // The stanza does not name its recipient, so the public key for the salt is recomputed from the
  // identity.
  X25519Point self{};
  Key32 shared;
  if (!X25519Shared(identity, share.data(), &shared, self.data()))
    return Invalid(reason, "an X25519 stanza's share is a low-order point");
  Key32 key;
  if (!WrapKey(shared, share, self, &key)) return Invalid(reason, "key derivation failed");
  // A stanza meant for someone else is well formed and differs only in that its tag fails here, so
  // this gives kNoMatch and not kInvalid.
  return UnwrapFileKey(key, stanza.body, fileKey) ? Unwrapped::kFileKey : Unwrapped::kNoMatch;
}

}  // namespace tarnel::age
