// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

#include "net/proxy.h"

namespace tarnel {

// What requests take from the environment besides the base URL, read once by the command and
// handed to the exchange, so that no library reads these variables behind its back.
struct NetworkEnvironment {
  ProxyEnvironment proxies;
  std::optional<std::string> certFile;  // SSL_CERT_FILE
  std::optional<std::string> certDir;   // SSL_CERT_DIR
};

// Removes the variables that the HTTP and TLS libraries would read by themselves and that this
// program does not offer (the list is in the .cpp). Called first in main; what the libraries
// read while the process is loaded, before main, is the user's to set.
void ScreenLibraryEnvironment();

}  // namespace tarnel
