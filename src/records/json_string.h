// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {

// Our own, since the escaping is part of the wire form: < > & U+2028 U+2029 escaped, a byte that
// is not UTF-8 as \ufffd, "/" and DEL as themselves.
void AppendJsonString(std::string& out, std::string_view text);
// The same without the quotes, for a string written in pieces; each piece is read as text of its
// own, so a piece must not end inside a UTF-8 sequence.
void AppendJsonStringContent(std::string& out, std::string_view text);

// The number of bytes AppendJsonString appends for `text`, counted without writing them.
size_t JsonStringSize(std::string_view text);

// Each byte that is not part of valid UTF-8 becomes U+FFFD, as texts from the service are stored.
void AppendValidUtf8(std::string& out, std::string_view text);

}  // namespace tarnel
