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
// Called first thing in main, before anything else reads the environment. The TLS library is
// linked in and reads one of them (OPENSSL_ia32cap) as it is loaded, before main: where that one
// was set, the program runs itself again, from the start, without it (`argv` as received).
void ScreenLibraryEnvironment(char** argv);

}  // namespace tarnel
