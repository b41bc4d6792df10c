// SPDX-License-Identifier: Apache-2.0
#include "age/stream.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "age/primitives.h"

namespace tarnel::age {

namespace {

constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;
constexpr std::size_t kNonceSize = 12;

std::array<unsigned char, kNonceSize> ChunkNonce(std::uint64_t index, bool last) {
  std::array<unsigned char, kNonceSize> nonce{};
  // The counter's top three bytes stay zero: no message comes near 2^64 chunks.
  for (std::size_t i = 0; i < 8; ++i) {
    nonce[10 - i] = static_cast<unsigned char>((index >> (8 * i)) & 0xff);
  }
  nonce[11] = last ? 1 : 0;
  return nonce;
}

unsigned char* Bytes(std::string* text, std::size_t offset) {
  return reinterpret_cast<unsigned char*>(text->data() + offset);
}
const unsigned char* Bytes(std::string_view text, std::size_t offset) {
  return reinterpret_cast<const unsigned char*>(text.data() + offset);
}

bool Fail(std::string* plaintext, std::string* reason, std::string_view why) {
  ClearString(plaintext);
  *reason = why;
  return false;
}

}  // namespace

bool SealStream(const Key32& key, std::string_view plaintext, std::string* out) {
  const std::size_t chunks =
      plaintext.empty() ? 1 : (plaintext.size() + kChunkSize - 1) / kChunkSize;
  std::size_t at = out->size();
  out->resize(at + plaintext.size() + chunks * kTagSize);
  for (std::size_t index = 0; index < chunks; ++index) {
    const std::size_t start = index * kChunkSize;
    const std::size_t size = std::min(kChunkSize, plaintext.size() - start);
    const auto nonce = ChunkNonce(index, index + 1 == chunks);
    if (!Seal(key, nonce.data(), Bytes(plaintext, start), size, Bytes(out, at))) return false;
    at += size + kTagSize;
  }
  return true;
}

bool OpenStream(const Key32& key, std::string_view sealed, std::string* plaintext,
                std::string* reason) {
  plaintext->clear();
  if (sealed.empty()) return Fail(plaintext, reason, "the payload has no chunk");
  const std::size_t chunks = (sealed.size() + kSealedChunkSize - 1) / kSealedChunkSize;
  if (sealed.size() - (chunks - 1) * kSealedChunkSize < kTagSize)
    return Fail(plaintext, reason, "the payload's last chunk is cut short");
  plaintext->resize(sealed.size() - chunks * kTagSize);
  for (std::size_t index = 0; index < chunks; ++index) {
    const std::size_t start = index * kSealedChunkSize;
    const std::size_t size = std::min(kSealedChunkSize, sealed.size() - start) - kTagSize;
    const bool last = index + 1 == chunks;
    // Only a message with no plaintext at all ends with an empty chunk.
    if (last && size == 0 && index > 0)
      return Fail(plaintext, reason, "the payload ends with an empty chunk");
    const auto nonce = ChunkNonce(index, last);
    if (!Open(key, nonce.data(), Bytes(sealed, start), size, Bytes(plaintext, index * kChunkSize)))
      return Fail(plaintext, reason,
                  last ? "the payload's last chunk does not verify (changed, cut or extended)"
                       : "a payload chunk does not verify (changed, cut or extended)");
  }
  return true;
}

}  // namespace tarnel::age
