// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace tarnel {

// Each the upper-case variable where set and not empty, else the lower-case one.
struct ProxyEnvironment {
  std::string httpProxy;      // HTTP_PROXY
  std::string httpsProxy;     // HTTPS_PROXY
  std::string noProxy;        // NO_PROXY
  bool cgi = false;           // REQUEST_METHOD is set: the http proxy is not used
  std::string httpVariable;   // the name the http proxy came from, for messages
  std::string httpsVariable;  // and the https proxy
};

// For messages; empty where no proxy applies to `scheme`.
std::string_view ProxyVariable(const ProxyEnvironment& env, std::string_view scheme);

// nullopt for a direct connection; a value without a scheme is an http proxy, and `port` empty
// the scheme's default. False with `*reason` set where the proxy that applies is not usable.
bool ProxyForUrl(const ProxyEnvironment& env, std::string_view scheme, std::string_view host,
                 std::string_view port, std::optional<Url>* proxy, std::string* reason);

}  // namespace tarnel
