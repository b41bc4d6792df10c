// SPDX-License-Identifier: Apache-2.0
#include "net/request_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/url.h"

namespace tarnel {
namespace {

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
    // The loopback test is given the canonical form, as "127.1" has to be turned into four parts
    // first. It accepts localhost in other case and with a final dot, but not names under it.
    EXPECT_EQ(IsLoopbackHost(CanonicalHost(c.host)), c.loopback) << c.host;
  }
}

// Credentials and fragment are dropped, as are an empty port and an empty query, while %2F stays
// escaped so that it does not turn into a path separator.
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
    // ParseUrl accepts all of these, even those without a host, so the refusals below come from
    // MakeRequestTarget.
    ASSERT_TRUE(url) << c.url;
    RequestTarget target;
    std::string err;
    // A non-empty expected URL stands for success. On refusal the target's URL must stay empty, so
    // nothing half-built is left to use.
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
  // The zone is held apart from the host, the port is filled in from the scheme though the URL
  // names none, and the query comes without its question mark.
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
  // Each row changes one part of the matching view, so an error that names another part would mean
  // the comparison mixed two of them up.
  for (const auto& c : cases) {
    err.clear();
    EXPECT_FALSE(SameTarget(target, c.view, &err));
    EXPECT_EQ(err, std::string("the HTTP library reads the ") + c.err);
  }
}

}  // namespace
}  // namespace tarnel
