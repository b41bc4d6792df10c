// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace tarnel {

// The proxy variables, each the upper-case one where set and not empty, else the lower-case one.
struct ProxyEnvironment {
  std::string httpProxy;   // HTTP_PROXY
  std::string httpsProxy;  // HTTPS_PROXY
  std::string noProxy;     // NO_PROXY
  bool cgi = false;        // REQUEST_METHOD is set: the http proxy is not used
  // The names of the variables the two proxies came from, for messages; empty where not set.
  std::string httpVariable;
  std::string httpsVariable;
};

// The name of the variable that the proxy for `scheme` is taken from; empty where none is set.
std::string_view ProxyVariable(const ProxyEnvironment& env, std::string_view scheme);

// Sets `*proxy` to the proxy for a request to scheme://host:port, or to nullopt for a direct
// connection; a value without a scheme is an http proxy. `host` as in a URL, `port` empty for
// the scheme's default. False with `*err` set where the proxy that applies is no usable address.
bool ProxyForUrl(const ProxyEnvironment& env, std::string_view scheme, std::string_view host,
                 std::string_view port, std::optional<Url>* proxy, std::string* err);

}  // namespace tarnel
