// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "age/secret.h"

// The payload: the plaintext in chunks of 64 KiB, each sealed with ChaCha20-Poly1305 under a
// nonce of an 11-byte big-endian counter and a last-chunk flag byte.
namespace tarnel::age {

constexpr std::size_t kChunkSize = std::size_t{64} * 1024;

// Appends the sealed chunks to *out.
bool SealStream(const Key32& key, std::string_view plaintext, std::string* out);
// Verifies every chunk before it returns; on failure *plaintext is cleared and empty, and
// *reason (no secret in it) says why.
bool OpenStream(const Key32& key, std::string_view sealed, std::string* plaintext,
                std::string* reason);

}  // namespace tarnel::age
