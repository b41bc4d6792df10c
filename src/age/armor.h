// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

// The ASCII armor: padded base64 in lines of 64 columns between a BEGIN and an END line, read
// strictly (line endings LF or CRLF, whitespace only before the BEGIN and after the END line).
namespace tarnel::age {

std::string Armor(std::string_view binary);
// False with a reason (no secret in it) when the text is not a well-formed armor.
bool Dearmor(std::string_view text, std::string* binary, std::string* reason);
// True when the text starts, after optional whitespace, with the BEGIN line.
bool StartsArmored(std::string_view text);

}  // namespace tarnel::age
