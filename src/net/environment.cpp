// SPDX-License-Identifier: Apache-2.0
#include "net/environment.h"

#include <array>
#include <cstdlib>

namespace tarnel {

namespace {

// What the HTTP library (7.88) and the TLS library (3.0) read, less what NetworkEnvironment
// hands over.
constexpr std::array<const char*, 7> kLibraryOnly = {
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
  for (const char* name : kLibraryOnly) {
    unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
  }
}

}  // namespace tarnel
