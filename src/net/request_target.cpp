// SPDX-License-Identifier: Apache-2.0
#include "net/request_target.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "text/text.h"

namespace tarnel {

namespace {

// One number of a numeric IPv4 host from text[*pos], as strtoul reads it with base 0, which is
// what the HTTP library uses.
std::optional<uint64_t> readNumber(std::string_view text, size_t* pos) {
  size_t i = *pos;
  if (i >= text.size() || !IsDigit(text[i])) return std::nullopt;
  unsigned base = 10;
  if (text[i] == '0') {
    base = 8;
    // "0x" is a hex prefix only where a hex digit follows. A bare "0x" reads as the octal number 0
    // and stops at the 'x', which numericIpv4 then refuses.
    if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexValue(text[i + 2]) >= 0) {
      base = 16;
      i += 2;
    }
  }
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexValue(text[i]);
    // A digit too large for the base ends the number instead of failing it: "08" gives 0 with
    // `*pos` left at the '8', where numericIpv4 finds no dot and gives up.
    if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
    value = value * base + static_cast<unsigned>(digit);
    // Tested after each digit, so `value` is below 2^32 before the next multiplication and cannot
    // wrap, however long the number is.
    if (value > UINT32_MAX) return std::nullopt;
  }
  *pos = i;
  return value;
}

// "a", "a.b", "a.b.c" or "a.b.c.d", as the library's URL parser and inet_aton accept them.
std::optional<uint32_t> numericIpv4(std::string_view host) {
  std::array<uint64_t, 4> parts{};
  size_t count = 0;
  size_t pos = 0;
  for (;;) {
    const auto number = readNumber(host, &pos);
    if (!number) return std::nullopt;
    parts.at(count++) = *number;
    if (pos == host.size()) break;
    // A dot after the fourth number is refused here, before a fifth could run past the end of
    // `parts`.
    if (host[pos] != '.' || count == 4) return std::nullopt;
    ++pos;
  }
  // The last number fills the bytes that the ones before it leave.
  uint64_t address = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (parts.at(i) > 0xff) return std::nullopt;
    // Each number but the last is one byte, placed from the top: "127.1" puts 127 in bits 24 to
    // 31, and the last number 1 makes it 0x7f000001, which is 127.0.0.1.
    address |= parts.at(i) << (24 - 8 * i);
  }
  const uint64_t last = parts.at(count - 1);
  // The limit depends on how many bytes are left: 2^32 for a single number, 2^24 after one, 256
  // after three.
  if (last >= (uint64_t{1} << (32 - 8 * (count - 1)))) return std::nullopt;
  return static_cast<uint32_t>(address | last);
}

// A host without both brackets comes back unchanged, so IsLoopbackHost can pass names through here
// too.
std::string_view withoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

// Splits at the first "%25". Both results are views into `host`, which must outlive them; the zone
// is empty where there is no mark.
std::string_view ipv6Address(std::string_view host, std::string_view* zone) {
  std::string_view address = withoutBrackets(host);
  *zone = {};
  if (const size_t mark = address.find("%25"); mark != std::string_view::npos) {
    *zone = address.substr(mark + 3);
    address = address.substr(0, mark);
  }
  return address;
}

std::optional<std::array<unsigned char, 16>> ipv6Bytes(std::string_view address) {
  std::array<unsigned char, 16> bytes{};
  // The copy is there because inet_pton needs a terminated string, which a view does not promise.
  if (inet_pton(AF_INET6, std::string(address).c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

// The escapes of a host name are of non-ASCII bytes only: decoded as the library decodes them.
std::string decodedName(std::string_view host) {
  std::string out;
  out.reserve(host.size());
  for (size_t i = 0; i < host.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands; "%C3%A9" becomes the two bytes
    // 0xC3 0xA9.
    if (host[i] == '%' && i + 2 < host.size() && HexValue(host[i + 1]) >= 0 &&
        HexValue(host[i + 2]) >= 0) {
      out += static_cast<char>((HexValue(host[i + 1]) << 4) | HexValue(host[i + 2]));
      i += 2;
    } else {
      out += host[i];
    }
  }
  return out;
}

// Compares byte for byte, case included, and writes `*reason` only on a difference.
bool samePart(const char* name, const std::string& ours, const std::string& theirs,
              std::string* reason) {
  if (ours == theirs) return true;
  *reason = std::string("the HTTP library reads the ") + name + " of the URL as \"" + theirs +
            "\", not \"" + ours + "\"";
  return false;
}

}  // namespace

std::string CanonicalHost(std::string_view host) {
  if (host.starts_with('[')) {
    std::string_view zone;
    const std::string_view address = ipv6Address(host, &zone);
    const auto bytes = ipv6Bytes(address);
    // A literal that inet_pton refuses is handed back as written.
    if (!bytes) return std::string(host);
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (inet_ntop(AF_INET6, bytes->data(), text.data(), text.size()) == nullptr) {
      return std::string(host);
    }
    std::string bracketed("[");
    bracketed += text.data();
    bracketed += ']';
    return bracketed;
  }
  const auto ip = numericIpv4(host);
  if (!ip) return decodedName(host);
  return std::to_string(*ip >> 24U) + "." + std::to_string((*ip >> 16U) & 0xffU) + "." +
         std::to_string((*ip >> 8U) & 0xffU) + "." + std::to_string(*ip & 0xffU);
}

// True for ::ffff:0:0/96: ten zero bytes, then two of 0xff. The IPv4 address is in the last four
// bytes.
bool IsIpv4Mapped(const std::array<unsigned char, 16>& bytes) {
  static constexpr std::array<unsigned char, 12> kMapped = {0, 0, 0, 0, 0,    0,
                                                            0, 0, 0, 0, 0xff, 0xff};
  return std::equal(kMapped.begin(), kMapped.end(), bytes.begin());
}

// Goes by the text alone: no name is resolved, so only "localhost", with or without the final dot,
// counts among names.
bool IsLoopbackHost(std::string_view canonicalHost) {
  if (EqualsIgnoringCase(canonicalHost, "localhost") ||
      EqualsIgnoringCase(canonicalHost, "localhost.")) {
    return true;
  }
  std::string_view zone;
  const auto v6 = ipv6Bytes(ipv6Address(canonicalHost, &zone));
  if (v6) {
    static constexpr std::array<unsigned char, 16> kLoopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                                0, 0, 0, 0, 0, 0, 0, 1};
    if (*v6 == kLoopback) return true;
    return IsIpv4Mapped(*v6) && v6->at(12) == 127;
  }
  const auto v4 = numericIpv4(canonicalHost);
  return v4 && (*v4 >> 24U) == 127;
}

// Builds the result in a local, so `*target` is left untouched where a check fails. The scheme
// must already be in lower case.
bool MakeRequestTarget(const Url& url, RequestTarget* target, std::string* reason) {
  if (url.scheme != "http" && url.scheme != "https") {
    *reason = "unsupported protocol scheme \"" + url.scheme + "\"";
    return false;
  }
  if (url.host.empty()) {
    *reason = "the URL names no host";
    return false;
  }
  RequestTarget out;
  out.scheme = url.scheme;
  out.host = CanonicalHost(url.host);
  // CanonicalHost drops the zone, so it is taken from the host as the URL has it.
  if (url.host.starts_with('[')) {
    std::string_view zone;
    ipv6Address(url.host, &zone);
    out.zone = std::string(zone);
  }
  if (!url.port.empty()) {
    // Leading zeros go, because SameTarget compares ports as text: "00443" becomes "443", and
    // "000" becomes "0".
    const size_t digits = url.port.find_first_not_of('0');
    const std::string_view port =
        digits == std::string::npos ? "0" : std::string_view(url.port).substr(digits);
    // The length is tested first, so that std::stoul gets five characters at most and cannot
    // overflow.
    if (port.size() > 5 || std::stoul(std::string(port)) > 65535) {
      *reason = "invalid port \"" + url.port + "\" in the URL";
      return false;
    }
    out.port = std::string(port);
  }
  out.path = EscapedPath(url);
  if (out.path.empty()) out.path = "/";
  // `forceQuery` keeps the "?" in the URL even where the query is empty.
  out.hasQuery = url.forceQuery || !url.rawQuery.empty();
  out.query = url.rawQuery;

  out.url = out.scheme + "://";
  if (out.zone.empty()) {
    out.url += out.host;
  } else {
    // The zone goes back inside the closing bracket: "[fe80::1]" with zone "eth0" gives
    // "[fe80::1%25eth0]".
    out.url += out.host.substr(0, out.host.size() - 1) + "%25" + out.zone + "]";
  }
  if (!out.port.empty()) out.url += ":" + out.port;
  out.url += out.path;
  if (out.hasQuery) out.url += "?" + out.query;
  *target = std::move(out);
  return true;
}

bool SameTarget(const RequestTarget& target, const LibraryView& view, std::string* reason) {
  // The view has the default port filled in, so an empty port must be filled in likewise before
  // the two are compared.
  const std::string port =
      !target.port.empty() ? target.port : (target.scheme == "https" ? "443" : "80");
  return samePart("scheme", target.scheme, view.scheme, reason) &&
         samePart("host", target.host, view.host, reason) &&
         samePart("zone", target.zone, view.zone, reason) &&
         samePart("port", port, view.port, reason) &&
         samePart("path", target.path, view.path, reason) &&
         samePart("query", target.query, view.query, reason);
}

}  // namespace tarnel
