// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "age/secret.h"

// The cryptographic primitives the format is built from, each a thin call into the TLS
// library's EVP interfaces. Every function returns false when the library reports a failure.
namespace tarnel::age {

constexpr std::size_t kX25519Size = 32;
constexpr std::size_t kTagSize = 16;

bool RandomBytes(unsigned char* out, std::size_t size);

// The public key (the share) of a private scalar.
bool X25519Public(const Key32& secret, unsigned char* publicKey);
// False too when the shared secret is all zeros (a low-order point). `ownPublic`, when not null,
// receives the public key of `secret` as X25519Public would give it.
bool X25519Shared(const Key32& secret, const unsigned char* peerPublic, Key32* shared,
                  unsigned char* ownPublic = nullptr);

// HKDF-SHA256 of `size` bytes.
bool Hkdf(const unsigned char* ikm, std::size_t ikmSize, std::string_view salt,
          std::string_view info, unsigned char* out, std::size_t size);
bool HmacSha256(const unsigned char* key, std::size_t keySize, std::string_view data,
                unsigned char* out);
// scrypt with r=8, p=1, the memory ceiling set for the work factor asked.
bool Scrypt(std::string_view passphrase, std::string_view salt, int logN, Key32* out);

// ChaCha20-Poly1305 without associated data; `out` has room for size + kTagSize bytes.
bool Seal(const Key32& key, const unsigned char* nonce, const unsigned char* in, std::size_t size,
          unsigned char* out);
// `in` holds size bytes of ciphertext followed by the tag; false when the tag does not verify.
bool Open(const Key32& key, const unsigned char* nonce, const unsigned char* in, std::size_t size,
          unsigned char* out);

}  // namespace tarnel::age
