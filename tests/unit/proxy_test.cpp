// SPDX-License-Identifier: Apache-2.0
#include "net/proxy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnel {
namespace {

// Table-driven checks of how a proxy is chosen for a request. Each row pairs a set of proxy
// settings with the scheme, host and port of a request and the proxy URL expected, and one loop
// passes the rows to ProxyForUrl. A second test feeds it malformed proxy values and checks that
// they fail only for requests that would use them. The rows share no state, so they can be added
// or reordered freely.
struct ProxyCase {
  std::string name;
  ProxyEnvironment env;
  std::string scheme;
  // IPv6 hosts are written in brackets, as in a URL, while NO_PROXY entries may also give them
  // bare.
  std::string host;
  // Empty when the URL names no port. NO_PROXY entries with a port then match against the scheme's
  // default: "example.com:443" covers an https request with no port, "example.com:8443" does not.
  std::string port;
  std::string want;
};

// The two proxies have different hosts, hp for http and sp for https, so a wrong choice of
// variable shows up in the result.
ProxyEnvironment proxies(std::string noProxy) {
  // The flag is off here; rows that set it expect http requests to go direct while https keeps its
  // proxy.
  return {"http://hp:3128", "http://sp:3128", std::move(noProxy), false, "", ""};
}

TEST(ProxyForUrl, Table) {
  const std::vector<ProxyCase> cases = {
      // Which variable applies.
      {"https uses the https proxy", proxies(""), "https", "example.com", "", "http://sp:3128"},
      {"http uses the http proxy", proxies(""), "http", "example.com", "", "http://hp:3128"},
      {"scheme case", proxies(""), "HTTPS", "example.com", "", "http://sp:3128"},
      {"no https proxy", {"http://hp:3128", "", "", false, "", ""}, "https", "example.com", "", ""},
      {"other scheme", proxies(""), "ftp", "example.com", "", ""},
      {"cgi ignores http",
       {"http://hp:3128", "http://sp:3128", "", true, "", ""},
       "http",
       "e.com",
       "",
       ""},
      {"cgi keeps https",
       {"http://hp:3128", "http://sp:3128", "", true, "", ""},
       "https",
       "e.com",
       "",
       "http://sp:3128"},
      // Local addresses go direct.
      {"localhost", proxies(""), "https", "localhost", "8443", ""},
      {"LOCALHOST", proxies(""), "https", "LOCALHOST", "", ""},
      {"127.0.0.1", proxies(""), "https", "127.0.0.1", "", ""},
      {"127.9.8.7", proxies(""), "http", "127.9.8.7", "80", ""},
      {"::1", proxies(""), "https", "[::1]", "", ""},
      {"mapped loopback", proxies(""), "https", "[::ffff:127.0.0.1]", "", ""},
      {"127.1", proxies(""), "http", "127.1", "", ""},
      {"octal loopback", proxies(""), "http", "0177.0.0.1", "", ""},
      {"zone", proxies(""), "http", "[::1%25lo]", "", ""},
      {"localhost.", proxies(""), "http", "localhost.", "", ""},
      {"128.0.0.1 is not loopback", proxies(""), "https", "128.0.0.1", "", "http://sp:3128"},
      {"localhost.example is not local", proxies(""), "https", "localhost.example", "",
       "http://sp:3128"},
      // NO_PROXY forms.
      {"star", proxies("*"), "https", "example.com", "", ""},
      {"star among others", proxies("a.com, *"), "https", "example.com", "", ""},
      {"domain itself", proxies("example.com"), "https", "example.com", "", ""},
      {"domain below", proxies("example.com"), "https", "api.example.com", "", ""},
      {"domain is no mere suffix", proxies("example.com"), "https", "notexample.com", "",
       "http://sp:3128"},
      {"dot: below", proxies(".example.com"), "https", "api.example.com", "", ""},
      {"dot: not itself", proxies(".example.com"), "https", "example.com", "", "http://sp:3128"},
      {"star dot: below", proxies("*.example.com"), "https", "a.b.example.com", "", ""},
      {"star dot: not itself", proxies("*.example.com"), "https", "example.com", "",
       "http://sp:3128"},
      {"blanks and case", proxies(" other.org ,  Example.COM "), "https", "API.example.com", "",
       ""},
      {"final dot on the name", proxies("example.com"), "https", "example.com.", "", ""},
      {"final dot on the entry", proxies("example.com."), "https", "example.com", "", ""},
      {"final dot below", proxies(".example.com."), "https", "api.example.com.", "", ""},
      {"only one final dot", proxies("example.com"), "https", "example.com..", "",
       "http://sp:3128"},
      {"a dot alone", proxies("."), "https", "example.com", "", "http://sp:3128"},
      {"empty entries", proxies(",,"), "https", "example.com", "", "http://sp:3128"},
      {"port: other", proxies("example.com:8443"), "https", "example.com", "", "http://sp:3128"},
      {"port: same", proxies("example.com:8443"), "https", "example.com", "8443", ""},
      {"port: https default", proxies("example.com:443"), "https", "example.com", "", ""},
      {"port: http default", proxies("example.com:80"), "http", "example.com", "", ""},
      {"ip", proxies("10.1.2.3"), "https", "10.1.2.3", "", ""},
      {"ip: other", proxies("10.1.2.3"), "https", "10.1.2.4", "", "http://sp:3128"},
      {"ip with port", proxies("10.1.2.3:8080"), "http", "10.1.2.3", "8080", ""},
      {"ip with other port", proxies("10.1.2.3:8080"), "http", "10.1.2.3", "", "http://hp:3128"},
      {"cidr", proxies("10.0.0.0/8"), "https", "10.9.9.9", "", ""},
      {"cidr: outside", proxies("10.0.0.0/8"), "https", "11.0.0.1", "", "http://sp:3128"},
      {"cidr: odd prefix", proxies("192.168.0.0/23"), "https", "192.168.1.200", "", ""},
      {"cidr: odd prefix outside", proxies("192.168.0.0/23"), "https", "192.168.2.1", "",
       "http://sp:3128"},
      {"cidr: not names", proxies("10.0.0.0/8"), "https", "ten.example", "", "http://sp:3128"},
      {"v6 cidr", proxies("fd00::/8"), "https", "[fd12::5]", "", ""},
      {"v6 ip with port", proxies("[2001:db8::1]:443"), "https", "[2001:db8::1]", "", ""},
      {"v6 ip", proxies("2001:db8::1"), "https", "[2001:db8::1]", "8443", ""},
      // Proxy values.
      {"no scheme",
       {"", "proxy.local:3128", "", false, "", ""},
       "https",
       "e.com",
       "",
       "http://proxy.local:3128"},
      {"ip without scheme",
       {"", "10.0.0.1:3128", "", false, "", ""},
       "https",
       "e.com",
       "",
       "http://10.0.0.1:3128"},
      {"socks5",
       {"", "socks5://s:1080", "", false, "", ""},
       "https",
       "e.com",
       "",
       "socks5://s:1080"},
      {"socks5h", {"", "socks5h://s", "", false, "", ""}, "https", "e.com", "", "socks5h://s"},
      {"https proxy",
       {"", "https://u:p@s:443", "", false, "", ""},
       "https",
       "e.com",
       "",
       "https://u:p@s:443"},
  };
  for (const auto& c : cases) {
    std::optional<Url> proxy = ParseUrl("http://junk");
    std::string err;
    EXPECT_TRUE(ProxyForUrl(c.env, c.scheme, c.host, c.port, &proxy, &err)) << c.name;
    EXPECT_EQ(proxy ? UrlString(*proxy) : "", c.want) << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST(ProxyForUrl, InvalidValueIsAnErrorOnlyWhereItApplies) {
  for (const std::string value :
       {"http://[bad", "ftp://p:21", "%zz", "a b", "/path", "http://u:secret@[bad"}) {
    const ProxyEnvironment env{"", value, "", false, "", ""};
    std::optional<Url> proxy;
    std::string err;
    EXPECT_FALSE(ProxyForUrl(env, "https", "example.com", "", &proxy, &err)) << value;
    EXPECT_TRUE(err.starts_with("invalid proxy address \"")) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    EXPECT_FALSE(proxy);

    // Not used: for http requests, and for hosts that go direct.
    err.clear();
    EXPECT_TRUE(ProxyForUrl(env, "http", "example.com", "", &proxy, &err)) << value;
    EXPECT_TRUE(ProxyForUrl({"", value, "example.com", false, "", ""}, "https", "example.com", "",
                            &proxy, &err))
        << value;
    EXPECT_EQ(err, "");
  }
}

}  // namespace
}  // namespace tarnel
