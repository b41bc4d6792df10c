// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "url/url.h"

namespace tarnel {

// Where one request goes, decided from this program's own parse of its URL. The HTTP library is
// handed `url`, written from these parts, and must read back the same parts (SameTarget) before
// anything is sent.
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

// The host as the HTTP library reads it: numeric IPv4 forms ("127.1", "2130706433",
// "0x7f.0.0.1", "017700000001") as a dotted quad, IPv6 literals in their shortest form, names
// with their escapes decoded. A zone ("%25...") of an IPv6 literal is left out.
std::string CanonicalHost(std::string_view host);

// Whether the 16 bytes of an IPv6 address hold an IPv4 address (::ffff:a.b.c.d).
bool IsIpv4Mapped(const std::array<unsigned char, 16>& bytes);

// Whether a canonical host (as above, brackets allowed) is this machine's loopback: "localhost",
// 127.0.0.0/8, ::1 or ::ffff:127.0.0.0/104.
bool IsLoopbackHost(std::string_view canonicalHost);

// Fills `target` from `url`; false with `err` set where the URL is not one to send a request
// to: a scheme other than http or https, no host, or a port above 65535.
bool MakeRequestTarget(const Url& url, RequestTarget* target, std::string* err);

// The parts of a URL as the HTTP library reports them after reading RequestTarget::url.
struct LibraryView {
  std::string scheme;
  std::string host;
  std::string zone;
  std::string port;  // the scheme's default filled in
  std::string path;
  std::string query;
};

// True where the library read `target.url` as this program did; otherwise false with `err`
// naming the first part that differs.
bool SameTarget(const RequestTarget& target, const LibraryView& view, std::string* err);

}  // namespace tarnel
