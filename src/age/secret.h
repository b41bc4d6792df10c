// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <string>

namespace tarnel {

// Key material of a fixed size, cleared when it goes out of scope.
template <std::size_t N>
struct SecretBytes {
  std::array<unsigned char, N> bytes{};

  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  SecretBytes(SecretBytes&&) noexcept = default;
  SecretBytes& operator=(SecretBytes&&) noexcept = default;
  ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

  unsigned char* data() { return bytes.data(); }
  [[nodiscard]] const unsigned char* data() const { return bytes.data(); }
  [[nodiscard]] std::size_t size() const { return bytes.size(); }
};

constexpr std::size_t kFileKeySize = 16;
using FileKey = SecretBytes<kFileKeySize>;
using Key32 = SecretBytes<32>;

// Clears a buffer's whole allocation, the bytes past its length included, and empties it.
inline void ClearString(std::string* text) {
  text->resize(text->capacity());
  OPENSSL_cleanse(text->data(), text->size());
  text->clear();
}

}  // namespace tarnel
