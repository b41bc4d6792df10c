// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "url/url.h"

namespace tarnel {

// Where one request goes, from this program's own parse: the library is handed `url`, written
// from these parts, and must read the same parts back (SameTarget) before anything is sent.
struct RequestTarget {
  std::string scheme;  // "http" or "https"
  std::string host;    // CanonicalHost of the URL's host; IPv6 in brackets, without its zone
  std::string zone;    // an IPv6 zone as written after "%25", or empty
  std::string port;    // decimal without leading zeros; empty for the scheme's default
  std::string path;    // escaped, "/" at the least
  std::string query;   // as written
  bool hasQuery = false;
  std::string url;  // scheme://host[:port]path[?query]: no user information, no fragment
};

// The host as the HTTP library reads it: numeric IPv4 forms ("127.1", "0x7f.0.0.1") as a dotted
// quad, IPv6 literals in their shortest form without a zone, names with their escapes decoded.
std::string CanonicalHost(std::string_view host);

bool IsIpv4Mapped(const std::array<unsigned char, 16>& bytes);

bool IsLoopbackHost(std::string_view canonicalHost);

bool MakeRequestTarget(const Url& url, RequestTarget* target, std::string* reason);

struct LibraryView {
  std::string scheme;
  std::string host;
  std::string zone;
  std::string port;  // the scheme's default filled in
  std::string path;
  std::string query;
};

// False with `reason` naming the first part that the library read otherwise.
bool SameTarget(const RequestTarget& target, const LibraryView& view, std::string* reason);

}  // namespace tarnel
