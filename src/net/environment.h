// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

#include "net/proxy.h"

namespace tarnel {

// Read once by the command, so that no library reads these variables behind its back.
struct NetworkEnvironment {
  ProxyEnvironment proxies;
  std::optional<std::string> certFile;       // SSL_CERT_FILE
  std::optional<std::string> certDir;        // SSL_CERT_DIR
  std::optional<std::string> tlsPolicyFile;  // OPENSSL_CONF; unset: the TLS library's own default
};

// Removes what the HTTP and TLS libraries would read by themselves and this program does not
// offer; called before a command puts either to work.
void ScreenLibraryEnvironment();

}  // namespace tarnel
