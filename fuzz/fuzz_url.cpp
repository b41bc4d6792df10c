// SPDX-License-Identifier: Apache-2.0
// URL parsing, writing back and password redaction on the input as a URL text (such as a base
// URL from the environment).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "url/masking.h"
#include "url/url.h"

namespace {

using tarnel::Url;

// The parts that a URL written back and read again must keep. A path written without an
// authority before it gets "./" when its first segment holds a colon, or it would read back as a
// scheme, and "/." when it starts with "//", or it would read back as an authority.
void requireSameParts(const Url& a, const Url& b, bool samePassword) {
  fuzz::require(a.scheme == b.scheme, "scheme changed");
  fuzz::require(a.opaque == b.opaque, "opaque part changed");
  fuzz::require(a.hasUser == b.hasUser && a.user == b.user, "user changed");
  fuzz::require(a.hasPassword == b.hasPassword, "password presence changed");
  if (samePassword) fuzz::require(a.password == b.password, "password changed");
  fuzz::require(a.host == b.host && a.port == b.port, "host or port changed");
  const bool colonGuard =
      b.path == "./" + a.path && a.path.substr(0, a.path.find('/')).find(':') != std::string::npos;
  const bool slashGuard = b.path == "/." + a.path && a.path.starts_with("//");
  fuzz::require(a.path == b.path || colonGuard || slashGuard, "path changed");
  fuzz::require(a.rawQuery == b.rawQuery, "query changed");
  fuzz::require(a.fragment == b.fragment, "fragment changed");
}

}  // namespace

// Where `needle` occurs in `text`, or npos; an empty needle occurs nowhere.
size_t findNonEmpty(std::string_view text, std::string_view needle) {
  return needle.empty() ? std::string_view::npos : text.find(needle);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<Url> url = tarnel::ParseUrl(text);
  const std::string redacted = tarnel::RedactUrl(text);
  const bool hasAuthority = url && (url->hasUser || !url->host.empty() || !url->port.empty());
  if (!hasAuthority) {
    // Text that is not a URL with an authority keeps what follows its last "@" and at most a
    // scheme and slashes before it; the rest is the mask.
    const size_t at = text.rfind('@');
    if (at == std::string_view::npos) {
      fuzz::require(redacted == text, "redaction changed a text without \"@\"");
    } else {
      const size_t kept = redacted.size() - (text.size() - at);
      fuzz::require(redacted.substr(kept) == text.substr(at), "redaction changed the host part");
      fuzz::require(redacted.substr(0, kept).ends_with("xxxxx"), "redaction shows no mask");
      const std::string_view prefix = std::string_view(redacted).substr(0, kept - 5);
      fuzz::require(text.starts_with(prefix) && prefix.find('@') == std::string_view::npos &&
                        prefix.find_first_not_of(" \t\r\n\"'/:+-.abcdefghijklmnopqrstuvwxyz"
                                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                            std::string_view::npos,
                    "redaction kept more than a scheme");
      fuzz::require(prefix.find(':') == prefix.rfind(':'), "redaction kept a user name");
    }
  }
  if (!url) return 0;

  // Written back, the URL reads as the same parts, and writing is stable from then on.
  const std::string written = tarnel::UrlString(*url);
  const std::optional<Url> reread = tarnel::ParseUrl(written);
  fuzz::require(reread.has_value(), "a URL written back does not parse");
  requireSameParts(*url, *reread, true);
  fuzz::require(tarnel::UrlString(*reread) == written, "writing back is not stable");
  if (!hasAuthority) return 0;
  // A URL without user information is printed as it is, whatever "@" its path or query holds,
  // but for one form: an authority that ends in ":" with an empty port, and an "@" after it. That
  // is a password written with a delimiter ("http://alice:#S3cret@host"), masked up to the last
  // "@".
  if (!url->hasPassword) {
    const size_t colon = text.find("//") + 2 + url->host.size();
    const size_t lastAt = text.rfind('@');
    const bool delimitedPassword = !url->hasUser && url->port.empty() && colon < text.size() &&
                                   text[colon] == ':' && lastAt != std::string_view::npos &&
                                   lastAt > colon;
    const std::string expected = delimitedPassword ? std::string(text.substr(0, colon + 1)) +
                                                         "xxxxx" + std::string(text.substr(lastAt))
                                                   : std::string(text);
    fuzz::require(redacted == expected, "redaction changed a URL without a password");
    return 0;
  }

  const std::optional<Url> masked = tarnel::ParseUrl(redacted);
  fuzz::require(masked.has_value(), "a redacted URL does not parse");
  requireSameParts(*url, *masked, false);
  fuzz::require(masked->password == "xxxxx", "the password was not replaced");
  // Only the password's text was replaced: the printed text holds the password only where the
  // rest of the URL holds it too. A password of "x" alone can be part of the mask.
  const size_t maskAt = redacted.find(":xxxxx@") + 1;
  const std::string rest = redacted.substr(0, maskAt) + "\n" + redacted.substr(maskAt + 5);
  fuzz::require(text.substr(0, maskAt) == redacted.substr(0, maskAt) &&
                    text.ends_with(redacted.substr(maskAt + 5)),
                "redaction changed more than the password");
  const std::string_view password = url->password;
  if (password.find('x') == std::string_view::npos &&
      findNonEmpty(rest, password) == std::string_view::npos) {
    fuzz::require(findNonEmpty(redacted, password) == std::string_view::npos,
                  "the password is printed");
  }
  return 0;
}
