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
#include "url.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<Url> url = tarnel::ParseUrl(text);
  const std::string redacted = tarnel::RedactUrl(text);
  // Only a visible "scheme:[//]user:password@" is touched: the part up to the user's ":" and the
  // part from the last "@" stay.
  if (redacted != text && !(url && url->hasPassword)) {
    const size_t at = text.rfind('@');
    fuzz::require(at != std::string_view::npos && text.find(':') != std::string_view::npos,
                  "redaction changed a text without user information");
    const size_t kept = redacted.size() - (text.size() - at);
    fuzz::require(redacted.substr(kept) == text.substr(at), "redaction changed the host part");
    fuzz::require(redacted.substr(0, kept).ends_with(":xxxxx"), "redaction shows no mask");
    fuzz::require(text.starts_with(redacted.substr(0, kept - 5)), "redaction changed the user");
  }
  if (!url) return 0;

  // Only a URL read the same way by everyone shows a password in its user information alone.
  if (!url->hasPassword && !url->host.empty() && !tarnel::HasAtAfterAuthority(text))
    fuzz::require(redacted == text, "redaction changed a URL without a password");

  // Written back, the URL reads as the same parts, and writing is stable from then on.
  const std::string written = tarnel::UrlString(*url);
  const std::optional<Url> reread = tarnel::ParseUrl(written);
  fuzz::require(reread.has_value(), "a URL written back does not parse");
  requireSameParts(*url, *reread, true);
  fuzz::require(tarnel::UrlString(*reread) == written, "writing back is not stable");
  if (!url->hasPassword) return 0;

  const std::optional<Url> masked = tarnel::ParseUrl(redacted);
  fuzz::require(masked.has_value(), "a redacted URL does not parse");
  requireSameParts(*url, *masked, false);
  fuzz::require(masked->password == "xxxxx", "the password was not replaced");
  fuzz::require(tarnel::RedactedUrlString(*url) == redacted, "the two redactions differ");
  return 0;
}
