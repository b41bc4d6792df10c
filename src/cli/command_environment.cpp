// SPDX-License-Identifier: Apache-2.0
#include "cli/command_environment.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "config/values.h"
#include "url/join.h"
#include "url/masking.h"
#include "url/url.h"

namespace tarnel {

namespace {

std::optional<std::string> valueOf(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) return std::nullopt;
  return value;
}

void readProxy(const char* upper, const char* lower, std::string* value, std::string* variable) {
  for (const char* name : {upper, lower}) {
    const std::optional<std::string> text = valueOf(name);
    if (text && !text->empty()) {
      *value = *text;
      *variable = name;
      return;
    }
  }
}

}  // namespace

ServiceBase MakeServiceBase(std::string url, std::string_view builtInUrl) {
  ServiceBase base;
  base.parsed = ParseUrl(url);
  base.builtIn = url == builtInUrl;
  base.shown = RedactUrl(url, base.parsed);
  base.passwordTexts = DelimitedPasswordTexts(url, base.parsed);
  base.url = std::move(url);
  return base;
}

std::optional<RequestUrl> ServiceUrl(const ServiceBase& base,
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
  return MakeRequestUrl(std::move(text), std::move(*url));
}

CommandEnvironment ReadCommandEnvironment() {
  CommandEnvironment env;
  env.base = MakeServiceBase(StringValue("TARNEL_HOST"), DefaultString("TARNEL_HOST"));
  ProxyEnvironment& proxies = env.network.proxies;
  readProxy("HTTP_PROXY", "http_proxy", &proxies.httpProxy, &proxies.httpVariable);
  readProxy("HTTPS_PROXY", "https_proxy", &proxies.httpsProxy, &proxies.httpsVariable);
  std::string noProxyVariable;
  readProxy("NO_PROXY", "no_proxy", &proxies.noProxy, &noProxyVariable);
  proxies.cgi = valueOf("REQUEST_METHOD").has_value();
  env.network.certFile = valueOf("SSL_CERT_FILE");
  env.network.certDir = valueOf("SSL_CERT_DIR");
  env.network.tlsPolicyFile = valueOf("OPENSSL_CONF");
  return env;
}

}  // namespace tarnel
