// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

// Bech32 (BIP 173, the original checksum constant), as the format's keys use it: without the
// 90-character limit of the original.
namespace tarnel::age {

// Lower case throughout; the caller upper-cases the forms that are printed that way.
std::string EncodeBech32(std::string_view hrp, std::string_view data);
// Accepts all lower or all upper case, never mixed. *hrp comes back lower case.
bool DecodeBech32(std::string_view text, std::string* hrp, std::string* data);

}  // namespace tarnel::age
