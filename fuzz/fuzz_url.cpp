// URL parsing, writing back and password redaction on the input as a URL text (such as a base
// URL from the environment).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "url.h"

namespace {

using tarnel::Url;

void require(bool ok, const char* what) {
  if (ok) return;
  (void)std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

// The parts that a URL written back and read again must keep. A path written without an
// authority before it gets "./" when its first segment holds a colon, or it would read back as a
// scheme, and "/." when it starts with "//", or it would read back as an authority.
void requireSameParts(const Url& a, const Url& b, bool samePassword) {
  require(a.scheme == b.scheme, "scheme changed");
  require(a.opaque == b.opaque, "opaque part changed");
  require(a.hasUser == b.hasUser && a.user == b.user, "user changed");
  require(a.hasPassword == b.hasPassword, "password presence changed");
  if (samePassword) require(a.password == b.password, "password changed");
  require(a.host == b.host && a.port == b.port, "host or port changed");
  const bool colonGuard =
      b.path == "./" + a.path && a.path.substr(0, a.path.find('/')).find(':') != std::string::npos;
  const bool slashGuard = b.path == "/." + a.path && a.path.starts_with("//");
  require(a.path == b.path || colonGuard || slashGuard, "path changed");
  require(a.rawQuery == b.rawQuery, "query changed");
  require(a.fragment == b.fragment, "fragment changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<Url> url = tarnel::ParseUrl(text);
  const std::string redacted = tarnel::RedactUrl(text);
  if (!url) {
    // Only a visible "scheme://user:password@" is touched.
    if (text.find("://") == std::string_view::npos) {
      require(redacted == text, "redaction changed a text without an authority");
    }
    return 0;
  }

  if (!url->hasPassword) require(redacted == text, "redaction changed a URL without a password");

  // Written back, the URL reads as the same parts, and writing is stable from then on.
  const std::string written = tarnel::UrlString(*url);
  const std::optional<Url> reread = tarnel::ParseUrl(written);
  require(reread.has_value(), "a URL written back does not parse");
  requireSameParts(*url, *reread, true);
  require(tarnel::UrlString(*reread) == written, "writing back is not stable");
  if (!url->hasPassword) return 0;

  const std::optional<Url> masked = tarnel::ParseUrl(redacted);
  require(masked.has_value(), "a redacted URL does not parse");
  requireSameParts(*url, *masked, false);
  require(masked->password == "xxxxx", "the password was not replaced");
  require(tarnel::RedactedUrlString(*url) == redacted, "the two redactions differ");
  return 0;
}
