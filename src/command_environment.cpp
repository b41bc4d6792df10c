// SPDX-License-Identifier: Apache-2.0
#include "command_environment.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "config/values.h"

namespace tarnel {

namespace {

// Gathers a command's settings from environment variables into one value. readProxy takes the
// first of two spellings that holds text, while valueOf keeps an unset variable apart from an
// empty one. The base address comes with its default from the table in config/values, so
// InitDefaultValues must have run before ReadCommandEnvironment.
std::optional<std::string> valueOf(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) return std::nullopt;
  return value;
}

void readProxy(const char* upper, const char* lower, std::string* value, std::string* variable) {
  for (const char* name : {upper, lower}) {
    const std::optional<std::string> text = valueOf(name);
    // An empty variable is passed over: HTTP_PROXY="" with http_proxy="a:1" gives "a:1" and the
    // name http_proxy. Where neither holds text, both outputs stay as they were.
    if (text && !text->empty()) {
      *value = *text;
      *variable = name;
      return;
    }
  }
}

}  // namespace

CommandEnvironment ReadCommandEnvironment() {
  CommandEnvironment env;
  env.base = MakeServiceBase(StringValue("TARNEL_HOST"), DefaultString("TARNEL_HOST"));
  ProxyEnvironment& proxies = env.network.proxies;
  readProxy("HTTP_PROXY", "http_proxy", &proxies.httpProxy, &proxies.httpVariable);
  readProxy("HTTPS_PROXY", "https_proxy", &proxies.httpsProxy, &proxies.httpsVariable);
  std::string noProxyVariable;
  readProxy("NO_PROXY", "no_proxy", &proxies.noProxy, &noProxyVariable);
  // Presence alone counts, so an empty REQUEST_METHOD sets this too.
  proxies.cgi = valueOf("REQUEST_METHOD").has_value();
  env.network.certFile = valueOf("SSL_CERT_FILE");
  env.network.certDir = valueOf("SSL_CERT_DIR");
  env.network.tlsPolicyFile = valueOf("OPENSSL_CONF");
  return env;
}

}  // namespace tarnel
