// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The binary header: the version line, the recipient stanzas and the MAC line.
namespace tarnel::age {

constexpr std::size_t kMacSize = 32;
constexpr std::size_t kPayloadNonceSize = 16;

struct Stanza {
  std::vector<std::string> args;  // args[0] is the stanza's type
  std::string body;               // decoded
};

struct Header {
  std::vector<Stanza> stanzas;
  std::string_view macInput;  // the header up to and including "---", which the MAC covers
  std::array<unsigned char, kMacSize> mac{};
  std::size_t payloadStart = 0;  // the offset of the payload's nonce
};

// False with a reason (no secret in it) for a header that breaks the format's rules; on success
// header->macInput points into `message`.
bool ParseHeader(std::string_view message, Header* header, std::string* reason);
// Where a header could end, in a message read a piece at a time: just past the first line that
// starts with "---" (as the MAC line does) and ends with LF; npos while there is none yet. Each
// call looks only at the bytes added since the last one. This finds the bytes ParseHeader needs,
// without deciding whether they are a header.
struct HeaderEndSearch {
  std::size_t lineStart = 0;  // where the line not yet ended begins
  std::size_t scanned = 0;    // bytes already looked at for its LF
};
std::size_t FindHeaderEnd(std::string_view message, HeaderEndSearch* search);
// The header's text up to and including "---": the version line, then each stanza with its body
// wrapped at 64 columns and ended by a short (possibly empty) line.
std::string WriteHeaderWithoutMac(const std::vector<Stanza>& stanzas);
// " <base64 of the MAC>\n", to follow WriteHeaderWithoutMac's text.
std::string MacLine(const std::array<unsigned char, kMacSize>& mac);

}  // namespace tarnel::age
