// SPDX-License-Identifier: Apache-2.0
#include "url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "join.h"
#include "net/environment.h"
#include "net/proxy.h"
#include "net/request_target.h"

namespace tarnel {
namespace {

struct JoinCase {
  std::string base;
  std::string element;
  std::string want;
};

TEST(Join, Table) {
  const std::vector<JoinCase> cases = {
      // The base's path, host and authority.
      {"https://h/prefix", "/api/data", "https://h/prefix/api/data"},
      {"https://h/", "/api/data", "https://h/api/data"},
      {"https://h", "/api/data", "https://h/api/data"},
      {"", "/api/data", "api/data"},
      {"//@", "/api/data", "//@api/data"},
      {"a/b", "../../../x", "x"},
      {"HTTPS://H/x", "y", "https://H/x/y"},
      {"http://u:p@h:8080/x?q=1#f", "y", "http://u:p@h:8080/x/y?q=1#f"},
      {"https://h/v1?k=v", "/api/data", "https://h/v1/api/data?k=v"},
      {"http://[::1]:8080/a", "b", "http://[::1]:8080/a/b"},
      // A scheme without "//" is left alone; text that does not parse gives nothing.
      {"localhost:8080", "/api/data", "localhost:8080"},
      {"127.0.0.1:8080", "/api/data", ""},
      {"http://h/\x01", "a", ""},
      {"http://h/%zz", "a", ""},
      {"http://h:8x/", "a", ""},
      {"http://[::1/", "a", ""},
      // Cleaning.
      {"http://h/api/data", ".", "http://h/api/data"},
      {"http://h/api/data", "..", "http://h/api"},
      {"http://h/api/data", "//", "http://h/api/data/"},
      {"http://h/api/data", "a//b/./c", "http://h/api/data/a/b/c"},
      {"http://h/api/data", "a/", "http://h/api/data/a/"},
      {"http://h/api/data", "x/../../..", "http://h/"},
      {"http://h/api/data", "../../../../etc", "http://h/etc"},
      // Escapes in the element.
      {"http://h/api/data", "50%", "http://h/api/data"},
      {"http://h/api/data", "%4", "http://h/api/data"},
      {"http://h/api/data", "a%zzb", "http://h/api/data"},
      {"http://h/api/data", "a b", "http://h/api/data/a%20b"},
      {"http://h/api/data", "%41", "http://h/api/data/%41"},
      {"http://h/api/data", "%2F", "http://h/api/data/%2F"},
      {"http://h/api/data", "a?b#c", "http://h/api/data/a%3Fb%23c"},
      {"http://h/api/data", "\xc3\xa9", "http://h/api/data/%C3%A9"},
      {"http://h/api/data", "a\tb", "http://h/api/data/a%09b"},
      {"http://h/api/data", "a<b", "http://h/api/data/a%3Cb"},
      {"http://h/api/data", "a+b", "http://h/api/data/a+b"},
      {"http://h/api/data", "!$&'()*+,;=:@~", "http://h/api/data/!$&'()*+,;=:@~"},
      // "[" and "]" stay as written and never make the path be written again.
      {"http://h/api/data", "]%2B", "http://h/api/data/]%2B"},
      {"http://h/api/data", "a[b]", "http://h/api/data/a[b]"},
      {"http://h/[x]", "copper-lamp%3A", "http://h/[x]/copper-lamp%3A"},
      {"http://h/[x]", "a b", "http://h/[x]/a%20b"},
      // Where something must be escaped, the whole path is written from its decoded form.
      {"http://h/api/data", "a%2Fb c", "http://h/api/data/a/b%20c"},
      {"http://h/a%2Fb", "c d", "http://h/a/b/c%20d"},
      {"http://h/a%20b", "c", "http://h/a%20b/c"},
      // Escaped dots are data, not "..": they stay escaped when the path is written again.
      {"http://h/", "%2E%2E/a b", "http://h/%2E%2E/a%20b"},
      {"http://h/x", "%2e%2e", "http://h/x/%2e%2e"},
      // A relative result whose first segment holds a colon must not read as a scheme.
      {"", "a:b", "./a:b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("base=" + c.base + " element=" + c.element);
    EXPECT_EQ(join(c.base, c.element), c.want);
  }
}

TEST(Join, ChainedJoinsBuildTheRequestPaths) {
  const std::string dataUrl = join("https://h", "/api/data");
  EXPECT_EQ(join(join(dataUrl, "/raw"), "abc"), "https://h/api/data/raw/abc");
  EXPECT_EQ(join(join("", "/api/data"), "x"), "api/data/x");
}

// No element, however many "..", "." or slashes it holds, gets the path above the base's root,
// and the rest of the base carries over.
TEST(Join, NeverClimbsAboveTheRoot) {
  const std::vector<std::string> tokens = {"..", ".", "a", "", "%2E%2E", "b c", "/"};
  const std::vector<std::string> bases = {"https://u:p@h:1/x/y?q#f", "/x", "x/y", ""};
  std::vector<std::string> elements = {""};
  for (int depth = 0; depth < 4; ++depth) {
    std::vector<std::string> longer;
    for (const auto& e : elements) {
      for (const auto& t : tokens) longer.push_back(e + "/" += t);
    }
    elements.insert(elements.end(), longer.begin(), longer.end());
  }
  for (const auto& base : bases) {
    const auto baseUrl = ParseUrl(base);
    ASSERT_TRUE(baseUrl);
    const bool rooted = !baseUrl->host.empty() || EscapedPath(*baseUrl).starts_with('/');
    for (const auto& element : elements) {
      const std::string joined = join(base, element);
      SCOPED_TRACE(testing::Message()
                   << "base=" << base << " element=" << element << " joined=" << joined);
      const auto url = ParseUrl(joined);
      ASSERT_TRUE(url);
      EXPECT_EQ(HostWithPort(*url), HostWithPort(*baseUrl));
      EXPECT_EQ(url->password, baseUrl->password);
      EXPECT_EQ(url->rawQuery, baseUrl->rawQuery);
      EXPECT_EQ(url->fragment, baseUrl->fragment);
      const std::string path = EscapedPath(*url);
      if (rooted) {
        EXPECT_TRUE(path.starts_with('/'));
      } else {
        EXPECT_FALSE(path.starts_with('/'));
      }
      EXPECT_EQ(("/" + path + "/").find("/../"), std::string::npos);
      EXPECT_EQ(("/" + path + "/").find("/./"), std::string::npos);
    }
  }
}

TEST(ParseUrl, PartsForTheRequestLine) {
  const auto url = ParseUrl("https://us%40er:p%3Ass@Example.com:8443/a%20b/c?x=1&y#fr%20ag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->user, "us@er");
  EXPECT_EQ(url->password, "p:ss");
  EXPECT_EQ(HostWithPort(*url), "Example.com:8443");
  EXPECT_EQ(url->path, "/a b/c");
  EXPECT_EQ(EscapedPath(*url), "/a%20b/c");
  EXPECT_EQ(url->rawQuery, "x=1&y");
  EXPECT_EQ(url->fragment, "fr ag");

  const auto v6 = ParseUrl("http://[fe80::1%25eth0]:8080/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "[fe80::1%25eth0]");
  EXPECT_EQ(v6->port, "8080");

  const auto opaque = ParseUrl("localhost:8080");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->scheme, "localhost");
  EXPECT_EQ(opaque->opaque, "8080");
  EXPECT_TRUE(opaque->host.empty());
}

TEST(ParseUrl, Rejects) {
  for (const std::string text : {
           "http://h/a\x7f",
           "http://h/a\nb",
           ":foo",
           "1a:b",
           "a_b:c",  // control, scheme, colon
           "http://h/%",
           "http://h/%g0",
           "http://h/#%zz",
           "http://u%zz@h/",  // bad escapes
           "http://h:80x/",
           "http://h:-1/",
           "http://h h/",
           "http://h%41/",
           "http://a:b:80/",  // host
           "http://[::1/",
           "http://[zz]/",
           "http://[::1]x/",
           "http://u s@h/",
       }) {
    EXPECT_FALSE(ParseUrl(text)) << text;
  }
  // Non-ASCII host names and their escapes are accepted.
  EXPECT_TRUE(ParseUrl("http://%C3%A9.example/"));
}

TEST(UrlString, WritesBackWhatItRead) {
  for (const std::string text : {
           "https://u:p@h:8443/a%20b/%41?q=1&r#f",
           "localhost:8080",
           "http:/x",
           "mailto:a@b?s",
           "/rel/path?x",
           "a/b",
           "http://h/x?",
           "",
           "https://h/a%2Fb",
       }) {
    const auto url = ParseUrl(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(UrlString(*url), text);
  }
}

TEST(Redact, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // A URL with an authority: its password alone, as written, in any scheme and letter case.
      {"https://user:secret@host/path", "https://user:xxxxx@host/path"},
      {"https://user:@host/", "https://user:xxxxx@host/"},
      {"https://us%40er:p%40ss@host:8443/p?q=1#f", "https://us%40er:xxxxx@host:8443/p?q=1#f"},
      {"HTTPS://user:secret@Host", "HTTPS://user:xxxxx@Host"},
      {"ftp://u:p@h/a@b", "ftp://u:xxxxx@h/a@b"},
      {"//u:p@h", "//u:xxxxx@h"},
      {"https://user@host/path", "https://user@host/path"},
      {"https://host/path", "https://host/path"},
      // An "@" after the authority of a URL without user information is data.
      {"http://127.0.0.1:8080/a@b", "http://127.0.0.1:8080/a@b"},
      {"http://h/p@q?x=a@b#c@d", "http://h/p@q?x=a@b#c@d"},
      {"http://alice:12/s3cret@h", "http://alice:12/s3cret@h"},
      {"localhost:8080", "localhost:8080"},
      {"", ""},
      {"not\x01parsed", "not\x01parsed"},
      // Anything else: everything before the last "@" but a leading scheme and its slashes.
      {"alice:S3cret@host:8080", "xxxxx@host:8080"},
      {"https//alice:S3cret@host", "https//xxxxx@host"},
      {"\"https://alice:S3cret@host\"", "\"https://xxxxx@host\""},
      {" https://alice:S3cret@host", " https://xxxxx@host"},
      {"'alice:S3cret@host'", "xxxxx@host'"},
      {"alice:S3cr%t@proxy:3128", "xxxxx@proxy:3128"},
      {"alice:S3 cr/t@proxy:3128", "xxxxx@proxy:3128"},
      {"https://user:secret@host/%zz", "https://xxxxx@host/%zz"},
      {"https://user:sec@ret@host:x/", "https://xxxxx@host:x/"},
      {"http://alice:pa/ss@127.0.0.1:8080", "http://xxxxx@127.0.0.1:8080"},
      {"http://alice:pa?ss@127.0.0.1:8080/p", "http://xxxxx@127.0.0.1:8080/p"},
      {"http:/alice:pw@h:1/api/data", "http:/xxxxx@h:1/api/data"},
      {"http:///alice:pw@h:1", "http:///xxxxx@h:1"},
      {"http:alice:pw@h", "xxxxx@h"},
      {"user:pw//x@h", "xxxxx@h"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(RedactUrl(text), want) << text;
  }
}

TEST(MaskSecrets, EveryOccurrence) {
  EXPECT_EQ(MaskSecrets("in 'http://u:pw@h' and pw", {"", "pw"}),
            "in 'http://u:xxxxx@h' and xxxxx");
  EXPECT_EQ(MaskSecrets("xx", {"x"}), "xxxxxxxxxx");
  EXPECT_EQ(MaskSecrets("nothing", {}), "nothing");
}

TEST(RequestTarget, HostsAsTheLibraryReadsThem) {
  const struct {
    const char* host;
    const char* canonical;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.1", "127.0.0.1", true},
      {"127.1.2", "127.1.0.2", true},
      {"2130706433", "127.0.0.1", true},
      {"0x7f.0.0.1", "127.0.0.1", true},
      {"0X7F.1", "127.0.0.1", true},
      {"017700000001", "127.0.0.1", true},
      {"0177.0.0.1", "127.0.0.1", true},
      {"[::1]", "[::1]", true},
      {"[0:0::1]", "[::1]", true},
      {"[::1%25lo]", "[::1]", true},
      {"[::ffff:127.0.0.1]", "[::ffff:127.0.0.1]", true},
      {"[::FFFF:7F00:1]", "[::ffff:127.0.0.1]", true},
      {"localhost", "localhost", true},
      {"LocalHost.", "LocalHost.", true},
      {"128.0.0.1", "128.0.0.1", false},
      {"4294967295", "255.255.255.255", false},
      {"[::2]", "[::2]", false},
      // Not numbers as the library reads them: names.
      {"4294967296", "4294967296", false},
      {"127.0.0.1.", "127.0.0.1.", false},
      {"127.256", "127.0.1.0", true},
      {"127.16777216", "127.16777216", false},
      {"256.0.0.1", "256.0.0.1", false},
      {"1.2.3.4.5", "1.2.3.4.5", false},
      {"08.1", "08.1", false},
      {"0x.1", "0x.1", false},
      {"127..1", "127..1", false},
      {"localhost.example", "localhost.example", false},
      {"x.localhost", "x.localhost", false},
      {"%C3%A9.example", "\xc3\xa9.example", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CanonicalHost(c.host), c.canonical) << c.host;
    EXPECT_EQ(IsLoopbackHost(CanonicalHost(c.host)), c.loopback) << c.host;
  }
}

TEST(RequestTarget, WrittenFromTheParseOrRefused) {
  const struct {
    const char* url;
    const char* written;  // empty: refused, with `err`
    const char* err;
  } cases[] = {
      {"http://h/p?q=1#frag", "http://h/p?q=1", ""},
      {"https://u:pw@H:0443", "https://H:443/", ""},
      {"http://h:/x?", "http://h/x?", ""},
      {"http://127.1:8080/a%2Fb", "http://127.0.0.1:8080/a%2Fb", ""},
      {"http://[0:0::1%25eth0]:1/", "http://[::1%25eth0]:1/", ""},
      {"http://h/a b", "http://h/a%20b", ""},
      {"http:///api/data", "", "the URL names no host"},
      {"http:/h:1/api/data", "", "the URL names no host"},
      {"HTTP:/h:1/api/data", "", "the URL names no host"},
      {"http://u:pw@/x", "", "the URL names no host"},
      {"http:", "", "the URL names no host"},
      {"http://:80/x", "", "the URL names no host"},
      {"http://h:65536/", "", "invalid port \"65536\" in the URL"},
      {"localhost:8080", "", "unsupported protocol scheme \"localhost\""},
      {"ftp://h/", "", "unsupported protocol scheme \"ftp\""},
      {"api/data", "", "unsupported protocol scheme \"\""},
  };
  for (const auto& c : cases) {
    const auto url = ParseUrl(c.url);
    ASSERT_TRUE(url) << c.url;
    RequestTarget target;
    std::string err;
    EXPECT_EQ(MakeRequestTarget(*url, &target, &err), *c.written != '\0') << c.url;
    EXPECT_EQ(target.url, c.written) << c.url;
    EXPECT_EQ(err, c.err) << c.url;
  }
}

TEST(RequestTarget, LibraryMustReadEveryPartAlike) {
  const auto url = ParseUrl("https://[::1%25lo]/p?q");
  ASSERT_TRUE(url);
  RequestTarget target;
  std::string err;
  ASSERT_TRUE(MakeRequestTarget(*url, &target, &err));
  const LibraryView same{"https", "[::1]", "lo", "443", "/p", "q"};
  EXPECT_TRUE(SameTarget(target, same, &err)) << err;
  const struct {
    LibraryView view;
    const char* err;
  } cases[] = {
      {{"http", "[::1]", "lo", "443", "/p", "q"}, R"(scheme of the URL as "http", not "https")"},
      {{"https", "api", "lo", "443", "/p", "q"}, R"(host of the URL as "api", not "[::1]")"},
      {{"https", "[::1]", "", "443", "/p", "q"}, R"(zone of the URL as "", not "lo")"},
      {{"https", "[::1]", "lo", "80", "/p", "q"}, R"(port of the URL as "80", not "443")"},
      {{"https", "[::1]", "lo", "443", "/", "q"}, R"(path of the URL as "/", not "/p")"},
      {{"https", "[::1]", "lo", "443", "/p", ""}, R"(query of the URL as "", not "q")"},
  };
  for (const auto& c : cases) {
    err.clear();
    EXPECT_FALSE(SameTarget(target, c.view, &err));
    EXPECT_EQ(err, std::string("the HTTP library reads the ") + c.err);
  }
}

struct ProxyCase {
  std::string name;
  ProxyEnvironment env;
  std::string scheme;
  std::string host;
  std::string port;
  std::string want;
};

ProxyEnvironment proxies(std::string noProxy) {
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
    std::string proxyUrl = "junk";
    std::string err;
    EXPECT_TRUE(ProxyForUrl(c.env, c.scheme, c.host, c.port, &proxyUrl, &err)) << c.name;
    EXPECT_EQ(proxyUrl, c.want) << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST(ProxyForUrl, InvalidValueIsAnErrorOnlyWhereItApplies) {
  for (const std::string value :
       {"http://[bad", "ftp://p:21", "%zz", "a b", "/path", "http://u:secret@[bad"}) {
    const ProxyEnvironment env{"", value, "", false, "", ""};
    std::string proxyUrl;
    std::string err;
    EXPECT_FALSE(ProxyForUrl(env, "https", "example.com", "", &proxyUrl, &err)) << value;
    EXPECT_TRUE(err.starts_with("invalid proxy address \"")) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    EXPECT_EQ(proxyUrl, "");

    // Not used: for http requests, and for hosts that go direct.
    err.clear();
    EXPECT_TRUE(ProxyForUrl(env, "http", "example.com", "", &proxyUrl, &err)) << value;
    EXPECT_TRUE(ProxyForUrl({"", value, "example.com", false, "", ""}, "https", "example.com", "",
                            &proxyUrl, &err))
        << value;
    EXPECT_EQ(err, "");
  }
}

TEST(ReadNetworkEnvironment, UpperCaseFirstAndCgi) {
  // setenv in a single-threaded test program.
  ASSERT_EQ(setenv("HTTPS_PROXY", "upper:1", 1), 0);  // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(setenv("https_proxy", "lower:1", 1), 0);  // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(unsetenv("HTTP_PROXY"), 0);               // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(setenv("http_proxy", "lower:2", 1), 0);   // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(setenv("NO_PROXY", "", 1), 0);            // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(setenv("no_proxy", "x.org", 1), 0);       // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(setenv("ALL_PROXY", "all:1", 1), 0);      // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(unsetenv("REQUEST_METHOD"), 0);           // NOLINT(concurrency-mt-unsafe)
  ProxyEnvironment env = ReadNetworkEnvironment().proxies;
  EXPECT_EQ(env.httpsProxy, "upper:1");
  EXPECT_EQ(env.httpsVariable, "HTTPS_PROXY");
  EXPECT_EQ(env.httpVariable, "http_proxy");
  EXPECT_EQ(env.httpProxy, "lower:2");
  EXPECT_EQ(env.noProxy, "x.org");
  EXPECT_FALSE(env.cgi);
  ASSERT_EQ(setenv("REQUEST_METHOD", "GET", 1), 0);  // NOLINT(concurrency-mt-unsafe)
  env = ReadNetworkEnvironment().proxies;
  EXPECT_TRUE(env.cgi);
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "http_proxy", "NO_PROXY", "no_proxy",
                           "ALL_PROXY", "REQUEST_METHOD"}) {
    unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
  }
}

}  // namespace
}  // namespace tarnel
