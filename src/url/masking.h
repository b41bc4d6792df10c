// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace tarnel {

// A URL's password replaced by "xxxxx"; in other text, whatever stands before the last "@".
std::string RedactUrl(std::string_view text);
std::string RedactUrl(std::string_view text, const std::optional<Url>& url);  // parsed already
// RedactUrl for a text known to have no authority ("http:///a:b@c"), which it need not parse.
std::string RedactWithoutAuthority(std::string_view text);

// A password that begins with "/", "?" or "#" ("http://alice:#S3cret@host") is in the path,
// query or fragment of every URL joined to `text`: its forms there, longest first.
std::vector<std::string> DelimitedPasswordTexts(std::string_view text,
                                                const std::optional<Url>& url);

// The forms of the password of a URL that a join puts into a path, longest first.
std::vector<std::string> PasswordTexts(std::string_view text);

// For texts this program does not write itself, such as the HTTP library's error texts.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace tarnel
