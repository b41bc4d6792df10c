// SPDX-License-Identifier: Apache-2.0
// URL path joining on a base and an element taken from the input, split at its first NUL byte.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "url/join.h"
#include "url/url.h"

namespace {

using tarnel::Url;

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether every "%" in `text` starts a two-digit hex escape.
bool escapesWellFormed(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

// Whether `path` has a "." or ".." segment.
bool hasDotSegment(std::string_view path) {
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(pos, end - pos);
    if (segment == "." || segment == "..") return true;
    pos = end + 1;
  }
  return false;
}

// A path written without an authority before it gets "./" when its first segment holds a colon,
// or it would read as a scheme, and "/." when it starts with "//", or it would read as an
// authority; that "." is no step. `path` without either.
std::string withoutGuard(std::string path) {
  if (path.starts_with("/.//")) return path.substr(2);
  if (!path.starts_with("./")) return path;
  const std::string_view first = std::string_view(path).substr(2, path.find('/', 2) - 2);
  if (first.find(':') != std::string_view::npos) path.erase(0, 2);
  return path;
}

void checkCarriedOver(const Url& base, const Url& joined) {
  fuzz::require(joined.scheme == base.scheme, "scheme not carried over");
  fuzz::require(joined.host == base.host && joined.port == base.port, "host not carried over");
  fuzz::require(joined.hasUser == base.hasUser && joined.user == base.user,
                "user not carried over");
  fuzz::require(joined.hasPassword == base.hasPassword && joined.password == base.password,
                "password not carried over");
  fuzz::require(joined.rawQuery == base.rawQuery && joined.forceQuery == base.forceQuery,
                "query not carried over");
  fuzz::require(joined.fragment == base.fragment, "fragment not carried over");
}

// The parts an exchange reads from a request URL; a fragment is never sent.
bool sameAsSent(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.hasUser == b.hasUser &&
         a.user == b.user && a.hasPassword == b.hasPassword && a.password == b.password &&
         tarnel::EscapedPath(a) == tarnel::EscapedPath(b) && a.rawQuery == b.rawQuery &&
         a.forceQuery == b.forceQuery;
}

// The join read from and written back to text: "" where the base does not parse, the base as it
// was where there is nothing to join to.
std::string joinText(std::string_view base, std::string_view element) {
  std::optional<Url> url = tarnel::ParseUrl(base);
  if (!url) return {};
  if (!tarnel::join(&*url, element)) return std::string(base);
  return tarnel::UrlString(*url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view base = input.substr(0, nul);
  const std::string_view element =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const std::string joined = joinText(base, element);
  const std::optional<Url> baseUrl = tarnel::ParseUrl(base);
  if (!baseUrl) {
    fuzz::require(joined.empty(), "a base that does not parse gave a result");
    return 0;
  }
  Url direct = *baseUrl;
  const bool changed = tarnel::join(&direct, element);
  if (!baseUrl->opaque.empty() || !escapesWellFormed(element)) {
    fuzz::require(joined == base, "an opaque base or a malformed element changed the base");
    fuzz::require(!changed && direct == *baseUrl, "the parsed base was changed");
    return 0;
  }
  // User information without a scheme, host or port ("//@") leaves the result relative, written
  // straight after the "@", where it reads back as a host; without a scheme it is never sent.
  if (baseUrl->hasUser && baseUrl->scheme.empty() && baseUrl->host.empty() &&
      baseUrl->port.empty()) {
    fuzz::require(joined.starts_with("//") && joined.find('@') != std::string::npos,
                  "user information not carried over");
    return 0;
  }
  const std::optional<Url> url = tarnel::ParseUrl(joined);
  fuzz::require(url.has_value(), "the result does not parse");
  // The commands hand a joined URL with a host on without reading its text back.
  fuzz::require(changed, "the join reported no change");
  if (!direct.host.empty()) {
    fuzz::require(sameAsSent(*url, direct), "the joined URL reads back otherwise");
  }
  checkCarriedOver(*baseUrl, *url);

  // The path as sent never climbs: cleaning removed every real "." and "..", and a dot segment
  // that was escaped in the element stays escaped (its decoded form is data, not a step up).
  const std::string path = withoutGuard(tarnel::EscapedPath(*url));
  fuzz::require(!hasDotSegment(path), "the path sent has a dot segment");
  // Without any escape on either side the decoded path is the path sent, so it has none either.
  if (base.find('%') == std::string_view::npos && element.find('%') == std::string_view::npos) {
    fuzz::require(!hasDotSegment(withoutGuard(url->path)), "the decoded path has a dot segment");
  }
  if (!baseUrl->host.empty()) {
    fuzz::require(path.empty() || path.starts_with('/'), "a path after a host is not rooted");
  }
  return 0;
}
