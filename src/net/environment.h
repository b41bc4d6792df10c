// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

#include "net/proxy.h"

namespace tarnel {

// What a request takes from the environment besides the base URL: the one place in the network
// code that reads it.
struct NetworkEnvironment {
  ProxyEnvironment proxies;
  std::optional<std::string> certFile;  // SSL_CERT_FILE
  std::optional<std::string> certDir;   // SSL_CERT_DIR
};

NetworkEnvironment ReadNetworkEnvironment();

// Removes from the process environment the variables that the HTTP library or the TLS library
// would read by themselves and that this program does not offer: each would write files or
// change how requests are made behind the program's back (the list, and why, is in the .cpp).
//
// Called first thing in main, before anything else reads the environment. What the libraries
// read as the process is loaded, before main (the TLS library's OPENSSL_ia32cap, like the
// dynamic loader's own variables), is the user's to set, as for any other program.
void ScreenLibraryEnvironment();

}  // namespace tarnel
