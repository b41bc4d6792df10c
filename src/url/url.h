// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Decoded parts beside their written forms, so that a URL is written back as it was given.
struct Url {
  std::string scheme;  // lower-cased
  std::string opaque;  // the text after "scheme:" when it does not start with "/"
  bool hasUser = false;
  std::string user;  // decoded
  bool hasPassword = false;
  std::string password;   // decoded
  std::string host;       // as written, without port; IPv6 literals keep their brackets
  std::string port;       // digits, or empty
  bool omitHost = false;  // "scheme:/path" or "scheme:" with no "//": written back without one
  std::string path;       // decoded
  std::string rawPath;    // as written (escaped form), may be empty when it equals path
  bool forceQuery = false;
  std::string rawQuery;
  std::string fragment;  // decoded
  std::string rawFragment;
};

// "localhost:8080" parses as scheme "localhost" with an opaque rest.
std::optional<Url> ParseUrl(std::string_view text);

// False, with `url` untouched, for a "%" that is not followed by two hex digits.
bool SetEscapedPath(Url* url, std::string_view escapedPath);

std::string EscapedPath(const Url& url);

std::string UrlString(const Url& url);

// `text` as it may be shown: where it parses as a URL with an authority, its password, if any,
// replaced by "xxxxx" and nothing else changed; other text containing an "@" has everything
// before the last "@" (after a leading scheme and its slashes, if any) replaced by "xxxxx".
std::string RedactUrl(std::string_view text);

// Where `text` is a URL that RedactUrl reads as having a password that begins with "/", "?" or
// "#" after an empty port ("http://alice:#S3cret@host"): that password as written and in the
// other forms a URL joined to it may write it in (decoded, escaped as a path or a fragment),
// longest first. Such a URL carries it in its path, query or fragment, where nothing else marks
// it. Empty for any other text.
std::vector<std::string> DelimitedPasswordTexts(std::string_view text);

// Where `text` parses as a URL with a password, as the identifier given to get may be
// ("https://alice:S3cret@host/collect/abc"): that password as written and in the other forms a
// URL joined to `text` may write it in, longest first; as DelimitedPasswordTexts for a password
// that begins with "/", "?" or "#". Empty for any other text.
std::vector<std::string> PasswordTexts(std::string_view text);

// `text` with every occurrence of each of `secrets` replaced by "xxxxx"; for texts that this
// program does not write itself, such as the HTTP library's error texts.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets);

std::string HostWithPort(const Url& url);

}  // namespace tarnel
