// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace tarnel {

// `text` as it may be shown: a URL with an authority with its password, if any, replaced by
// "xxxxx"; other text with an "@" with everything before the last "@" (after a leading scheme and
// its slashes) replaced.
std::string RedactUrl(std::string_view text);

// The same for `text` already parsed as `url` (nullopt where it does not parse).
std::string RedactUrl(std::string_view text, const std::optional<Url>& url);

// Where `text`, parsed as `url`, has a password that begins with "/", "?" or "#" after an empty
// port ("http://alice:#S3cret@host"), every URL joined to it carries that password in its path,
// query or fragment: its forms there, longest first. Empty for any other text.
std::vector<std::string> DelimitedPasswordTexts(std::string_view text,
                                                const std::optional<Url>& url);

// The password of a URL given as get's identifier, which the join puts into the path: its forms
// there, longest first (as DelimitedPasswordTexts where it begins with "/", "?" or "#").
std::vector<std::string> PasswordTexts(std::string_view text);

// `text` with every occurrence of each of `secrets` replaced by "xxxxx", for texts that this
// program does not write itself, such as the HTTP library's error texts.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace tarnel
