// SPDX-License-Identifier: Apache-2.0
#include "net/environment.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

namespace {

// What the HTTP library (7.88) and the TLS library (3.0) read from the environment, less what
// this program reads itself (the proxy variables, SSL_CERT_FILE and SSL_CERT_DIR, all of which
// it hands over as explicit settings) and less OPENSSL_CONF, which names the system's TLS policy
// file and is honoured as before.
constexpr std::array<std::string_view, 7> kLibraryOnly = {
    // The TLS session keys, written to this file: with a capture of the traffic, they reveal
    // every secret sent or fetched.
    "SSLKEYLOGFILE",
    // Which TLS implementation a multi-backend HTTP library uses.
    "CURL_SSL_BACKEND",
    // A proxy for every scheme. The proxy is always named explicitly, so the library does not
    // read it; it goes all the same, since it is not offered.
    "ALL_PROXY",
    "all_proxy",
    // Where the TLS library loads engines and providers (code) from, and where the policy file's
    // include directives look.
    "OPENSSL_ENGINES",
    "OPENSSL_MODULES",
    "OPENSSL_CONF_INCLUDE",
};

// The process has one thread; nothing else reads or writes the environment meanwhile.
std::optional<std::string> valueOf(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) return std::nullopt;
  return value;
}

// The first of the two proxy variables that is set and not empty: its value and its name.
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

void unset(std::string_view name) {
  unsetenv(std::string(name).c_str());  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace

NetworkEnvironment ReadNetworkEnvironment() {
  NetworkEnvironment env;
  ProxyEnvironment& proxies = env.proxies;
  readProxy("HTTP_PROXY", "http_proxy", &proxies.httpProxy, &proxies.httpVariable);
  readProxy("HTTPS_PROXY", "https_proxy", &proxies.httpsProxy, &proxies.httpsVariable);
  std::string noProxyVariable;
  readProxy("NO_PROXY", "no_proxy", &proxies.noProxy, &noProxyVariable);
  proxies.cgi = valueOf("REQUEST_METHOD").has_value();
  env.certFile = valueOf("SSL_CERT_FILE");
  env.certDir = valueOf("SSL_CERT_DIR");
  return env;
}

void ScreenLibraryEnvironment() {
  for (const std::string_view name : kLibraryOnly) unset(name);
}

}  // namespace tarnel
