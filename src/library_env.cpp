// SPDX-License-Identifier: Apache-2.0
#include "library_env.h"

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tarnel {

namespace {

// What the HTTP library (7.88) and the TLS library (3.0) read from the environment, less what
// this program reads itself (the proxy variables, SSL_CERT_FILE and SSL_CERT_DIR, all of which
// it hands over as explicit settings) and less OPENSSL_CONF, which names the system's TLS policy
// file and is honoured as before.
constexpr std::array<std::string_view, 8> kLibraryOnly = {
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
    // Which processor features the TLS library's code assumes.
    "OPENSSL_ia32cap",
};

}  // namespace

void NeutraliseLibraryVariables() {
  for (const std::string_view name : kLibraryOnly) {
    // The process has one thread; nothing else reads the environment meanwhile.
    unsetenv(std::string(name).c_str());  // NOLINT(concurrency-mt-unsafe)
  }
}

}  // namespace tarnel
