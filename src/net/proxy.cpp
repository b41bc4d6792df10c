// SPDX-License-Identifier: Apache-2.0
#include "net/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "net/request_target.h"
#include "text/quote.h"
#include "text/text.h"
#include "url/masking.h"
#include "url/url.h"

namespace tarnel {

namespace {

// IPv4, also when written as IPv4-mapped IPv6, in the first 4 bytes.
struct IpAddress {
  // Compared before the bytes, so an IPv4 address never equals an IPv6 one that starts with the
  // same four bytes.
  bool v4 = false;
  // Zero past the fourth byte for IPv4, which lets sameIp compare the whole array.
  std::array<uint8_t, 16> bytes{};
};

struct IpRange {
  IpAddress ip;
  // Leading bits that must agree: at most 32 for IPv4 and 128 for IPv6, as parseRange enforces.
  unsigned bits = 0;
};

struct IpEntry {
  IpAddress ip;
  std::string port;  // empty: any port
};

// ".example.com" matches below example.com; with matchHost also example.com itself.
struct DomainEntry {
  std::string suffix;
  std::string port;
  bool matchHost = false;
};

struct NoProxyRules {
  bool all = false;
  std::vector<IpRange> ranges;
  std::vector<IpEntry> ips;
  std::vector<DomainEntry> domains;
};

// Tries IPv4 first, then IPv6; the copy is there because inet_pton needs a terminated string.
// Brackets, ports and names give nullopt.
std::optional<IpAddress> parseIp(std::string_view text) {
  const std::string s(text);
  IpAddress ip;
  if (inet_pton(AF_INET, s.c_str(), ip.bytes.data()) == 1) {
    ip.v4 = true;
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) != 1) return std::nullopt;
  if (IsIpv4Mapped(ip.bytes)) {
    std::copy(ip.bytes.begin() + 12, ip.bytes.end(), ip.bytes.begin());
    std::fill(ip.bytes.begin() + 4, ip.bytes.end(), uint8_t{0});
    ip.v4 = true;
  }
  return ip;
}

bool sameIp(const IpAddress& a, const IpAddress& b) { return a.v4 == b.v4 && a.bytes == b.bytes; }

std::optional<IpRange> parseRange(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto ip = parseIp(text.substr(0, slash));
  const std::string_view bitsText = text.substr(slash + 1);
  // One to three digits without a leading zero: "0" and "24" pass, "08" does not. The length limit
  // also keeps the sum below from overflowing.
  if (!ip || bitsText.empty() || bitsText.size() > 3 ||
      (bitsText.size() > 1 && bitsText[0] == '0') ||
      !std::all_of(bitsText.begin(), bitsText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned bits = 0;
  for (const char c : bitsText) bits = bits * 10 + static_cast<unsigned>(c - '0');
  // An IPv4-mapped address written in IPv6 form counts its bits in IPv6.
  const bool writtenAsV6 = text.substr(0, slash).find(':') != std::string_view::npos;
  if (writtenAsV6 && ip->v4) {
    if (bits < 96) return std::nullopt;
    bits -= 96;
  }
  if (bits > (ip->v4 ? 32U : 128U)) return std::nullopt;
  return IpRange{*ip, bits};
}

bool inRange(const IpRange& range, const IpAddress& ip) {
  if (range.ip.v4 != ip.v4) return false;
  const unsigned fullBytes = range.bits / 8;
  for (unsigned i = 0; i < fullBytes; ++i) {
    if (range.ip.bytes.at(i) != ip.bytes.at(i)) return false;
  }
  const unsigned restBits = range.bits % 8;
  // Also keeps a /128 range from reading a byte past the end of the array.
  if (restBits == 0) return true;
  const auto mask = static_cast<uint8_t>(0xffU << (8 - restBits));
  return (range.ip.bytes.at(fullBytes) & mask) == (ip.bytes.at(fullBytes) & mask);
}

// The results are views into s, and stay untouched on false, so the caller's host keeps the whole
// entry. "[::1]:8080" gives "::1" and "8080"; the port's text is not checked.
bool splitHostPort(std::string_view s, std::string_view* host, std::string_view* port) {
  if (s.starts_with('[')) {
    const size_t close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') {
      return false;
    }
    *host = s.substr(1, close - 1);
    *port = s.substr(close + 2);
    return true;
  }
  const size_t colon = s.rfind(':');
  // More than one colon: a bare IPv6 address, not host and port.
  if (colon == std::string_view::npos || s.substr(0, colon).find(':') != std::string_view::npos) {
    return false;
  }
  *host = s.substr(0, colon);
  *port = s.substr(colon + 1);
  return true;
}

// Sorts each comma-separated entry into a range, an address or a domain, tried in that order; what
// is neither of the first two ends up as a domain.
NoProxyRules parseNoProxy(std::string_view noProxy) {
  NoProxyRules rules;
  size_t pos = 0;
  while (pos <= noProxy.size()) {
    size_t end = noProxy.find(',', pos);
    if (end == std::string_view::npos) end = noProxy.size();
    const std::string entry = LowerAscii(TrimBlanks(noProxy.substr(pos, end - pos)));
    // After the last entry this is one past the size, which ends the loop.
    pos = end + 1;
    if (entry.empty()) continue;
    // Exempts every host, so the other entries no longer matter.
    if (entry == "*") {
      rules.all = true;
      return rules;
    }
    if (const auto range = parseRange(entry)) {
      rules.ranges.push_back(*range);
      continue;
    }
    std::string_view host = entry;
    std::string_view port;
    if (splitHostPort(entry, &host, &port)) {
      if (host.empty()) continue;
    } else if (host.starts_with('[') && host.ends_with(']')) {
      host = host.substr(1, host.size() - 2);
    }
    if (const auto ip = parseIp(host)) {
      rules.ips.push_back(IpEntry{*ip, std::string(port)});
      continue;
    }
    // A name with its final dot is the same name.
    if (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty()) continue;
    // "*.example.com" becomes ".example.com", which leaves out example.com itself.
    if (host.starts_with("*.")) host.remove_prefix(1);
    DomainEntry domain{std::string(host), std::string(port), false};
    // A plain "example.com" is stored as ".example.com" with matchHost set, so every suffix starts
    // with a dot.
    if (!host.starts_with('.')) {
      domain.matchHost = true;
      domain.suffix = "." + domain.suffix;
    }
    rules.domains.push_back(std::move(domain));
  }
  return rules;
}

// Ports are compared as text, so "080" does not match "80".
bool portMatches(const std::string& entryPort, std::string_view port) {
  return entryPort.empty() || entryPort == port;
}

// Expects a lower-case host without brackets and a port already filled in. Loopback hosts go
// direct whatever the rules say.
bool useProxy(std::string_view noProxy, std::string_view hostName, std::string_view port) {
  // A name with its final dot is the same name.
  const std::string host(hostName.ends_with('.') ? hostName.substr(0, hostName.size() - 1)
                                                 : hostName);
  if (IsLoopbackHost(host)) return false;
  const auto ip = parseIp(host);
  const NoProxyRules rules = parseNoProxy(noProxy);
  if (rules.all) return false;
  if (ip) {
    for (const auto& range : rules.ranges) {
      if (inRange(range, *ip)) return false;
    }
    for (const auto& entry : rules.ips) {
      if (sameIp(entry.ip, *ip) && portMatches(entry.port, port)) return false;
    }
  }
  // The suffix's dot keeps "notexample.com" from matching "example.com". Address hosts not matched
  // above are tested here too, as text.
  return std::ranges::none_of(rules.domains, [&](const DomainEntry& domain) {
    const bool below = host.ends_with(domain.suffix);
    const bool itself = domain.matchHost && std::string_view(host) == domain.suffix.substr(1);
    return (below || itself) && portMatches(domain.port, port);
  });
}

bool supportedProxyScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "socks5" || scheme == "socks5h";
}

// Takes the value as written if it has a host and a supported scheme, else retries it as an http
// address. On failure the message shows the value redacted.
bool parseProxy(std::string_view value, std::optional<Url>* proxy, std::string* err) {
  auto url = ParseUrl(value);
  if (url && !url->host.empty() && supportedProxyScheme(url->scheme)) {
    *proxy = std::move(url);
    return true;
  }
  // "host:port" is an http proxy; in front of a scheme of its own "http://" would garble it.
  if (value.find("://") == std::string_view::npos) {
    auto retry = ParseUrl("http://" + std::string(value));
    if (retry && !retry->host.empty()) {
      *proxy = std::move(retry);
      return true;
    }
  }
  *err = "invalid proxy address " + QuoteValue(RedactUrl(value));
  if (url && !url->host.empty() && !url->scheme.empty()) {
    *err += ": unsupported proxy scheme " + QuoteValue(url->scheme);
  }
  return false;
}

}  // namespace

// Makes the same choice by scheme as ProxyForUrl, so the two must change together; empty where no
// variable applies.
std::string_view ProxyVariable(const ProxyEnvironment& env, std::string_view scheme) {
  const std::string schemeLower = LowerAscii(scheme);
  if (schemeLower == "https") return env.httpsVariable;
  if (schemeLower == "http" && !env.cgi) return env.httpVariable;
  return {};
}

// True with no proxy set means a direct connection; false means the proxy value itself was
// unusable, with err set.
bool ProxyForUrl(const ProxyEnvironment& env, std::string_view scheme, std::string_view host,
                 std::string_view port, std::optional<Url>* proxy, std::string* err) {
  proxy->reset();
  const std::string schemeLower = LowerAscii(scheme);
  std::string_view value;
  std::string_view defaultPort;
  if (schemeLower == "https") {
    value = env.httpsProxy;
    defaultPort = "443";
  } else if (schemeLower == "http") {
    // Under CGI, HTTP_PROXY may come from a request's "Proxy:" header.
    if (!env.cgi) value = env.httpProxy;
    defaultPort = "80";
  }
  if (value.empty()) return true;

  // Decided on the host as the connection would reach it: "127.1" is loopback too.
  const std::string canonical = CanonicalHost(host);
  std::string_view hostName = canonical;
  // parseIp takes IPv6 addresses only without their brackets.
  if (hostName.size() >= 2 && hostName.starts_with('[') && hostName.ends_with(']')) {
    hostName = hostName.substr(1, hostName.size() - 2);
  }
  // With the default port filled in, an entry "example.com:443" also matches an https URL that
  // names no port. An exempt host returns before the proxy value is parsed, so a malformed value
  // is no error there.
  if (!useProxy(env.noProxy, LowerAscii(hostName), port.empty() ? defaultPort : port)) return true;
  return parseProxy(value, proxy, err);
}

}  // namespace tarnel
