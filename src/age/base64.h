// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Base64 with the standard alphabet, in the two forms the format uses: unpadded in the header,
// padded in the armor. Decoding accepts only the canonical form: the one encoding would give
// (no stray characters, no bits set past the data, padding exactly where it belongs).
namespace tarnel::age {

// The length of the text that `size` bytes encode to.
std::size_t Base64Size(std::size_t size, bool padded);
// Writes exactly Base64Size(data.size(), padded) characters at `out`.
void EncodeBase64(std::string_view data, bool padded, char* out);
std::string EncodeBase64(std::string_view data, bool padded);

// Writes the bytes at `out`, which has room for text.size() / 4 * 3 + 2 of them, and sets *size
// to their number. `out` may be the text's own first byte: each byte is written after the
// characters it comes from were read, and never ahead of them.
bool DecodeBase64(std::string_view text, bool padded, unsigned char* out, std::size_t* size);
bool DecodeBase64(std::string_view text, bool padded, std::string* data);
// True for the characters of the alphabet (without the padding character).
bool IsBase64Char(char c);

}  // namespace tarnel::age
