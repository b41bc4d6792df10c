// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "age/secret.h"

// The payload: the plaintext in chunks of 64 KiB, each sealed with ChaCha20-Poly1305 under a
// nonce of an 11-byte big-endian counter and a last-chunk flag byte.
namespace tarnel::age {

constexpr std::size_t kChunkSize = std::size_t{64} * 1024;

// The size of the sealed chunks of `size` bytes of plaintext.
std::size_t SealedSize(std::size_t size);
// Hands each sealed chunk to `sink` as it is made.
bool SealStream(const Key32& key, std::string_view plaintext,
                const std::function<void(std::string_view)>& sink);
// Verifies and opens the sealed chunks that fill *buffer from `offset` on, in place: on success
// *buffer holds the plaintext alone; on failure it is cleared and empty, and *reason (no secret
// in it) says why. Each chunk is opened where it lies and then moved down to its place.
bool OpenStreamInPlace(const Key32& key, std::string* buffer, std::size_t offset,
                       std::string* reason);

}  // namespace tarnel::age
