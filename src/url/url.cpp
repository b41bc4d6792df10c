// SPDX-License-Identifier: Apache-2.0
#include "url/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "text/text.h"

namespace tarnel {

namespace {

// The parts of a URL differ in which characters may stand unescaped.
enum class Part { kPath, kFragment, kUserInfo };

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool isUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

bool shouldEscape(char c, Part part) {
  if (isUnreserved(c) || isSubDelim(c)) return false;
  switch (part) {
    case Part::kPath:
      // "[" and "]" stay as written in a path, like the sub-delimiters.
      return c != ':' && c != '@' && c != '/' && c != '[' && c != ']';
    case Part::kFragment:
      return c != ':' && c != '@' && c != '/' && c != '?';
    case Part::kUserInfo:
      return true;
  }
  return true;
}

std::string escape(std::string_view s, Part part) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (shouldEscape(c, part)) {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += UpperHexDigit(b >> 4U);
      out += UpperHexDigit(b);
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || !IsHexDigit(s[i + 1]) || !IsHexDigit(s[i + 2])) return std::nullopt;
    out += static_cast<char>((HexValue(s[i + 1]) << 4) | HexValue(s[i + 2]));
    i += 2;
  }
  return out;
}

bool validEncoded(std::string_view s, Part part) {
  return std::all_of(s.begin(), s.end(),
                     [part](char c) { return c == '%' || !shouldEscape(c, part); });
}

bool validOptionalPort(std::string_view s) {
  if (s.empty()) return true;
  if (s[0] != ':') return false;
  return std::all_of(s.begin() + 1, s.end(), IsDigit);
}

// Only non-ASCII bytes may be escaped: escaped ASCII has no business in a host name.
bool validRegName(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHexDigit(s[i + 1]) || !IsHexDigit(s[i + 2]) ||
          HexValue(s[i + 1]) < 8) {
        return false;
      }
      i += 2;
    } else if (static_cast<unsigned char>(c) < 0x80 && !isUnreserved(c) && !isSubDelim(c)) {
      return false;
    }
  }
  return true;
}

// "[v6]" with an optional zone written as "%25zone".
bool validIpLiteral(std::string_view s) {
  std::string_view addr = s.substr(1, s.size() - 2);
  const size_t zone = addr.find("%25");
  if (zone != std::string_view::npos) {
    const std::string_view zoneText = addr.substr(zone + 3);
    if (zoneText.empty() || !unescape(zoneText)) return false;
    addr = addr.substr(0, zone);
  }
  std::array<unsigned char, 16> buf{};
  return inet_pton(AF_INET6, std::string(addr).c_str(), buf.data()) == 1;
}

bool parseHostPort(std::string_view text, Url* url) {
  std::string_view host = text;
  std::string_view colonPort;
  if (text.starts_with('[')) {
    const size_t close = text.rfind(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(0, close + 1);
    colonPort = text.substr(close + 1);
    if (!validIpLiteral(host)) return false;
  } else {
    const size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      colonPort = text.substr(colon);
    }
    if (!validRegName(host)) return false;
  }
  if (!validOptionalPort(colonPort)) return false;
  url->host = std::string(host);
  url->port = colonPort.empty() ? std::string() : std::string(colonPort.substr(1));
  return true;
}

bool validUserInfo(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '%' || c == '@';
  });
}

bool parseAuthority(std::string_view authority, Url* url) {
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return parseHostPort(authority, url);
  if (!parseHostPort(authority.substr(at + 1), url)) return false;
  const std::string_view userInfo = authority.substr(0, at);
  if (!validUserInfo(userInfo)) return false;
  const size_t colon = userInfo.find(':');
  auto user = unescape(userInfo.substr(0, colon));
  if (!user) return false;
  url->hasUser = true;
  url->user = std::move(*user);
  if (colon != std::string_view::npos) {
    auto password = unescape(userInfo.substr(colon + 1));
    if (!password) return false;
    url->hasPassword = true;
    url->password = std::move(*password);
  }
  return true;
}

bool takeScheme(std::string_view* rest, std::string* scheme) {
  for (size_t i = 0; i < rest->size(); ++i) {
    const char c = (*rest)[i];
    if (IsAlpha(c)) continue;
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) return true;
      continue;
    }
    if (c == ':') {
      if (i == 0) return false;
      *scheme = LowerAscii(rest->substr(0, i));
      rest->remove_prefix(i + 1);
    }
    return true;
  }
  return true;
}

// The form as written is kept where it is a valid form of the decoded value.
std::string writtenOrEscaped(const std::string& raw, const std::string& decodedValue, Part part) {
  if (!raw.empty() && validEncoded(raw, part)) {
    const auto decoded = unescape(raw);
    if (decoded && *decoded == decodedValue) return raw;
  }
  return escape(decodedValue, part);
}

std::string escapedFragment(const Url& url) {
  return writtenOrEscaped(url.rawFragment, url.fragment, Part::kFragment);
}

}  // namespace

std::string UrlString(const Url& url) {
  std::string out;
  if (!url.scheme.empty()) {
    out += url.scheme;
    out += ':';
  }
  if (!url.opaque.empty()) {
    out += url.opaque;
  } else {
    // A port without a host ("//:8080") still makes an authority to write.
    const bool hasHost = !url.host.empty() || !url.port.empty();
    bool wroteAuthority = false;
    if (!url.scheme.empty() || hasHost || url.hasUser) {
      if (!(url.omitHost && !hasHost && !url.hasUser)) {
        wroteAuthority = hasHost || !url.path.empty() || url.hasUser;
        if (wroteAuthority) out += "//";
        if (url.hasUser) {
          out += escape(url.user, Part::kUserInfo);
          if (url.hasPassword) {
            out += ':';
            out += escape(url.password, Part::kUserInfo);
          }
          out += '@';
        }
        out += url.host;
        if (!url.port.empty()) {
          out += ':';
          out += url.port;
        }
      }
    }
    const std::string path = EscapedPath(url);
    if (!path.empty() && path[0] != '/' && hasHost) out += '/';
    // A path starting with "//" (an escaped "/" written plainly) would read back as an authority.
    if (!wroteAuthority && path.starts_with("//")) out += "/.";
    // A relative path whose first segment holds a colon would read back as a scheme.
    if (out.empty() && path.substr(0, path.find('/')).find(':') != std::string::npos) {
      out += "./";
    }
    out += path;
  }
  if (url.forceQuery || !url.rawQuery.empty()) {
    out += '?';
    out += url.rawQuery;
  }
  if (!url.fragment.empty()) {
    out += '#';
    out += escapedFragment(url);
  }
  return out;
}

std::optional<Url> ParseUrl(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), isControl)) return std::nullopt;
  Url url;
  std::string_view rest = text;
  std::string_view fragment;
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  // Before anything else: an opaque URL returns early below and keeps its fragment too.
  auto decodedFragment = unescape(fragment);
  if (!decodedFragment) return std::nullopt;
  url.fragment = std::move(*decodedFragment);
  if (escape(url.fragment, Part::kFragment) != fragment) url.rawFragment = std::string(fragment);
  if (!takeScheme(&rest, &url.scheme)) return std::nullopt;

  if (rest.ends_with('?') && std::count(rest.begin(), rest.end(), '?') == 1) {
    url.forceQuery = true;
    rest.remove_suffix(1);
  } else if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    url.rawQuery = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      url.opaque = std::string(rest);
      return url;
    }
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) return std::nullopt;
  }

  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (!parseAuthority(authority, &url)) return std::nullopt;
  } else if (!url.scheme.empty() && rest.starts_with('/')) {
    url.omitHost = true;
  }

  if (!SetEscapedPath(&url, rest)) return std::nullopt;

  return url;
}

bool SetEscapedPath(Url* url, std::string_view escapedPath) {
  auto decoded = unescape(escapedPath);
  if (!decoded) return false;
  url->path = std::move(*decoded);
  if (escape(url->path, Part::kPath) == escapedPath) {
    url->rawPath.clear();
  } else {
    url->rawPath = std::string(escapedPath);
  }
  return true;
}

std::string EscapedPath(const Url& url) {
  return writtenOrEscaped(url.rawPath, url.path, Part::kPath);
}

std::optional<std::string> Unescape(std::string_view text) { return unescape(text); }

std::string EscapeAsPath(std::string_view text) { return escape(text, Part::kPath); }

std::string EscapeAsFragment(std::string_view text) { return escape(text, Part::kFragment); }

std::string HostWithPort(const Url& url) {
  return url.port.empty() ? url.host : url.host + ":" + url.port;
}

}  // namespace tarnel
