// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// The proxy settings taken from the environment (read in net/environment.h).
struct ProxyEnvironment {
  std::string httpProxy;   // HTTP_PROXY, else http_proxy
  std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
  std::string noProxy;     // NO_PROXY, else no_proxy
  bool cgi = false;        // REQUEST_METHOD is set: the http proxy is not used
  // The names of the variables that the two proxies came from; empty where neither was set.
  std::string httpVariable;
  std::string httpsVariable;
};

// The name of the variable that the proxy for `scheme` ("http" or "https") is taken from, or the
// empty text where none is set; for messages.
std::string_view ProxyVariable(const ProxyEnvironment& env, std::string_view scheme);

// Sets `*proxyUrl` to the proxy URL to use for a request to scheme://host:port, or to the empty
// text for a direct connection. A proxy value without a scheme is taken as "http://" + value.
// `host` is as in a URL (IPv6 literals in brackets); `port` may be empty (the scheme's default).
// False, with `*err` set, where the proxy that applies is not a usable proxy address.
bool ProxyForUrl(const ProxyEnvironment& env, std::string_view scheme, std::string_view host,
                 std::string_view port, std::string* proxyUrl, std::string* err);

}  // namespace tarnel
