#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Appends `text` to `out` as a JSON string with its quotes. Hand-written because the escaping is
// part of the wire format: \" \\ \b \f \n \r \t; other control characters and < > & as \u00XX
// (lower-case hex); U+2028 and U+2029 escaped; every byte that is not part of valid UTF-8 as
// \ufffd; everything else, DEL, "/" and valid non-ASCII included, as itself.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace tarnel
