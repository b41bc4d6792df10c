// SPDX-License-Identifier: Apache-2.0
#include "net/environment.h"

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tarnel {

namespace {

// What the HTTP library (7.88) and the TLS library (3.0) read, less what NetworkEnvironment
// hands over.
constexpr std::array<std::string_view, 7> kLibraryOnly = {
    // The TLS session keys: with a capture of the traffic they reveal every secret sent.
    "SSLKEYLOGFILE",
    "CURL_SSL_BACKEND",
    "ALL_PROXY",
    "all_proxy",
    // Where the TLS library loads code from.
    "OPENSSL_ENGINES",
    "OPENSSL_MODULES",
    "OPENSSL_CONF_INCLUDE",
};

}  // namespace

void ScreenLibraryEnvironment() {
  for (const std::string_view name : kLibraryOnly) {
    unsetenv(std::string(name).c_str());  // NOLINT(concurrency-mt-unsafe)
  }
}

}  // namespace tarnel
