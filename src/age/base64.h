// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

// Base64 with the standard alphabet, in the two forms the format uses: unpadded in the header,
// padded in the armor. Decoding accepts only the canonical form: the one encoding would give
// (no stray characters, no bits set past the data, padding exactly where it belongs).
namespace tarnel::age {

std::string EncodeBase64(std::string_view data, bool padded);
bool DecodeBase64(std::string_view text, bool padded, std::string* data);
// True for the characters of the alphabet (without the padding character).
bool IsBase64Char(char c);

}  // namespace tarnel::age
