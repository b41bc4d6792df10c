// SPDX-License-Identifier: Apache-2.0
#include "age/recipient.h"

#include <array>

#include "age/primitives.h"

namespace tarnel::age {

namespace {

// Seals the file key under a wrapping key and opens it again. The nonce is constant, so a wrapping
// key must never seal two different file keys; the scrypt and X25519 wraps draw a fresh salt or
// ephemeral key each time.
constexpr std::array<unsigned char, 12> kZeroNonce{};

}  // namespace

bool WrapFileKey(const Key32& key, const FileKey& fileKey, std::string* body) {
  body->assign(fileKey.size() + kTagSize, '\0');
  return Seal(key, kZeroNonce.data(), fileKey.data(), fileKey.size(),
              reinterpret_cast<unsigned char*>(body->data()));
}

bool UnwrapFileKey(const Key32& key, const std::string& body, FileKey* fileKey) {
  // Open reads the tag at in + size, so a shorter body would be read past its end.
  if (body.size() != fileKey->size() + kTagSize) return false;
  return Open(key, kZeroNonce.data(), reinterpret_cast<const unsigned char*>(body.data()),
              fileKey->size(), fileKey->data());
}

}  // namespace tarnel::age
