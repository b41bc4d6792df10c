// SPDX-License-Identifier: Apache-2.0
#include "cli/service_base.h"

#include <optional>
#include <utility>

#include "url/join.h"
#include "url/masking.h"
#include "url/url.h"

namespace tarnel {

ServiceBase MakeServiceBase(std::string url, std::string_view builtInUrl) {
  ServiceBase base;
  base.parsed = ParseUrl(url);
  base.builtIn = url == builtInUrl;
  base.shown = RedactUrl(url, base.parsed);
  base.passwordTexts = DelimitedPasswordTexts(url, base.parsed);
  base.url = std::move(url);
  return base;
}

std::optional<HopUrl> ServiceUrl(const ServiceBase& base,
                                 std::span<const std::string_view> elements) {
  std::string text = base.url;
  std::optional<Url> url = base.parsed;
  for (const std::string_view element : elements) {
    if (!url) {
      // Sent as it is written, "" would parse as an empty URL.
      text.clear();
      url = Url{};
      continue;
    }
    if (!join(&*url, element)) continue;
    text = UrlString(*url);
    // Written without a host, a path can gain a guard ("./", "/.") and user information can read
    // back as a host: such a URL is never sent, and is read back as its line shows it.
    if (url->host.empty()) url = ParseUrl(text);
  }
  if (!url) return std::nullopt;
  return HopUrlOf(std::move(text), std::move(*url));
}

}  // namespace tarnel
