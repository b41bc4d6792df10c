// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

  bool operator==(const Url&) const = default;
};

// "localhost:8080" parses as scheme "localhost" with an opaque rest.
std::optional<Url> ParseUrl(std::string_view text);

// False, with `url` untouched, for a "%" that is not followed by two hex digits.
bool SetEscapedPath(Url* url, std::string_view escapedPath);

std::string EscapedPath(const Url& url);

std::string UrlString(const Url& url);

// Decodes the "%XX" escapes of `text`; nullopt where a "%" is not followed by two hex digits.
std::optional<std::string> Unescape(std::string_view text);

// `text` escaped as a URL writes it in its path, and in its fragment.
std::string EscapeAsPath(std::string_view text);
std::string EscapeAsFragment(std::string_view text);

std::string HostWithPort(const Url& url);

}  // namespace tarnel
