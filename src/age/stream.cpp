// SPDX-License-Identifier: Apache-2.0
#include "age/stream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "age/primitives.h"

namespace tarnel::age {

namespace {

// Seals a plaintext as a run of chunks and opens such a run inside its own buffer. Each chunk's
// nonce carries its index and whether it is the last, so chunks that are reordered, dropped or
// added fail to verify. SealStream passes chunks on one at a time through a reused buffer.
// OpenStreamInPlace yields all of the plaintext or none of it.
constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;
constexpr std::size_t kNonceSize = 12;

// The index fills bytes 3 to 10, lowest byte last: index 258 (0x0102) puts 1 in nonce[9] and 2 in
// nonce[10].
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

// Rounds up, but an empty plaintext still gets one chunk, so that there is a tag to verify. 65536
// bytes make one chunk and 65537 make two.
std::size_t Chunks(std::size_t size) {
  return size == 0 ? 1 : (size + kChunkSize - 1) / kChunkSize;
}

// Clears the whole buffer, so plaintext from chunks already opened does not outlive a later
// failure.
bool Fail(std::string* buffer, std::string* reason, std::string_view why) {
  ClearString(buffer);
  *reason = why;
  return false;
}

}  // namespace

std::size_t SealedSize(std::size_t size) { return size + Chunks(size) * kTagSize; }

bool SealStream(const Key32& key, std::string_view plaintext,
                const std::function<void(std::string_view)>& sink) {
  const std::size_t chunks = Chunks(plaintext.size());
  // Sized for the largest chunk and overwritten by the next one, so the view given to `sink` holds
  // only during that call.
  std::string sealed(std::min(plaintext.size(), kChunkSize) + kTagSize, '\0');
  for (std::size_t index = 0; index < chunks; ++index) {
    const std::size_t start = index * kChunkSize;
    const std::size_t size = std::min(kChunkSize, plaintext.size() - start);
    const auto nonce = ChunkNonce(index, index + 1 == chunks);
    // A failure here comes after earlier chunks have reached `sink`, so the caller has to discard
    // what it was given.
    if (!Seal(key, nonce.data(), Bytes(plaintext, start), size, Bytes(&sealed, 0))) return false;
    sink(std::string_view(sealed).substr(0, size + kTagSize));
  }
  return true;
}

bool OpenStreamInPlace(const Key32& key, std::string* buffer, std::size_t offset,
                       std::string* reason) {
  // `offset` must not exceed the buffer's size, as the subtraction is unsigned.
  const std::size_t sealedSize = buffer->size() - offset;
  if (sealedSize == 0) return Fail(buffer, reason, "the payload has no chunk");
  const std::size_t chunks = (sealedSize + kSealedChunkSize - 1) / kSealedChunkSize;
  // Ensures that taking kTagSize off the last chunk's size below cannot wrap around. For 65569
  // sealed bytes there are two chunks, and the last has 17 bytes: one of text and the tag.
  if (sealedSize - (chunks - 1) * kSealedChunkSize < kTagSize)
    return Fail(buffer, reason, "the payload's last chunk is cut short");
  for (std::size_t index = 0; index < chunks; ++index) {
    const std::size_t start = offset + index * kSealedChunkSize;
    const std::size_t size = std::min(kSealedChunkSize, buffer->size() - start) - kTagSize;
    const bool last = index + 1 == chunks;
    // Only a message with no plaintext at all ends with an empty chunk.
    if (last && size == 0 && index > 0)
      return Fail(buffer, reason, "the payload ends with an empty chunk");
    const auto nonce = ChunkNonce(index, last);
    // The library opens a chunk over itself, but not into a place that overlaps it otherwise.
    unsigned char* chunk = Bytes(buffer, start);
    if (!Open(key, nonce.data(), chunk, size, chunk))
      return Fail(buffer, reason,
                  last ? "the payload's last chunk does not verify (changed, cut or extended)"
                       : "a payload chunk does not verify (changed, cut or extended)");
    // The target is never above the source, so chunks not yet opened stay intact. The two ranges
    // can overlap, which memmove allows and memcpy does not.
    std::memmove(Bytes(buffer, index * kChunkSize), chunk, size);
  }
  buffer->resize(sealedSize - chunks * kTagSize);
  return true;
}

}  // namespace tarnel::age
