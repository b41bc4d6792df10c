// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Appends `text` to `out` as a JSON string with its quotes. Hand-written because the escaping is
// part of the wire format: \" \\ \b \f \n \r \t; other control characters and < > & as \u00XX
// (lower-case hex); U+2028 and U+2029 escaped; every byte that is not part of valid UTF-8 as
// \ufffd; everything else, DEL, "/" and valid non-ASCII included, as itself.
void AppendJsonString(std::string& out, std::string_view text);

// Appends `text` to `out` with every byte that is not part of valid UTF-8 replaced by U+FFFD
// (EF BF BD); decoded texts from the service are stored this way.
void AppendValidUtf8(std::string& out, std::string_view text);

}  // namespace tarnel
