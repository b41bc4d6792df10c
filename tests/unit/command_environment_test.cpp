// SPDX-License-Identifier: Apache-2.0
#include "cli/command_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/values.h"
#include "url/join.h"
#include "url/url.h"

namespace tarnel {
namespace {

// setenv in a single-threaded test program.
TEST(ReadCommandEnvironment, ProxiesUpperCaseFirstAndCgi) {
  ASSERT_EQ(setenv("HTTPS_PROXY", "upper:1", 1), 0);  // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(setenv("https_proxy", "lower:1", 1), 0);  // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(unsetenv("HTTP_PROXY"), 0);               // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(setenv("http_proxy", "lower:2", 1), 0);   // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(setenv("NO_PROXY", "", 1), 0);            // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(setenv("no_proxy", "x.org", 1), 0);       // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(setenv("ALL_PROXY", "all:1", 1), 0);      // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(unsetenv("REQUEST_METHOD"), 0);           // NOLINT(concurrency-mt-unsafe)
  ProxyEnvironment env = ReadCommandEnvironment().network.proxies;
  EXPECT_EQ(env.httpsProxy, "upper:1");
  EXPECT_EQ(env.httpsVariable, "HTTPS_PROXY");
  EXPECT_EQ(env.httpVariable, "http_proxy");
  EXPECT_EQ(env.httpProxy, "lower:2");
  EXPECT_EQ(env.noProxy, "x.org");
  EXPECT_FALSE(env.cgi);
  ASSERT_EQ(setenv("REQUEST_METHOD", "GET", 1), 0);  // NOLINT(concurrency-mt-unsafe)
  env = ReadCommandEnvironment().network.proxies;
  EXPECT_TRUE(env.cgi);
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "http_proxy", "NO_PROXY", "no_proxy",
                           "ALL_PROXY", "REQUEST_METHOD"}) {
    unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
  }
}

TEST(ReadCommandEnvironment, TlsVariablesSetEvenWhenEmpty) {
  ASSERT_EQ(setenv("SSL_CERT_FILE", "", 1), 0);             // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(unsetenv("SSL_CERT_DIR"), 0);                   // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(setenv("OPENSSL_CONF", "/etc/tls.cnf", 1), 0);  // NOLINT(concurrency-mt-unsafe)
  NetworkEnvironment network = ReadCommandEnvironment().network;
  EXPECT_EQ(network.certFile, "");
  EXPECT_FALSE(network.certDir);
  EXPECT_EQ(network.tlsPolicyFile, "/etc/tls.cnf");
  ASSERT_EQ(unsetenv("OPENSSL_CONF"), 0);  // NOLINT(concurrency-mt-unsafe)
  network = ReadCommandEnvironment().network;
  EXPECT_FALSE(network.tlsPolicyFile);
  unsetenv("SSL_CERT_FILE");  // NOLINT(concurrency-mt-unsafe)
}

TEST(ReadCommandEnvironment, TheBaseUrlOrTheBuiltInOne) {
  InitDefaultValues();
  ASSERT_EQ(unsetenv("TARNEL_HOST"), 0);  // NOLINT(concurrency-mt-unsafe)
  ServiceBase base = ReadCommandEnvironment().base;
  EXPECT_EQ(base.url, "https://tarnel.example");
  EXPECT_TRUE(base.builtIn);
  ASSERT_EQ(setenv("TARNEL_HOST", "https://tarnel.example", 1), 0);  // NOLINT
  EXPECT_TRUE(ReadCommandEnvironment().base.builtIn);
  ASSERT_EQ(setenv("TARNEL_HOST", "", 1), 0);  // NOLINT(concurrency-mt-unsafe)
  base = ReadCommandEnvironment().base;
  EXPECT_EQ(base.url, "");
  EXPECT_FALSE(base.builtIn);
  unsetenv("TARNEL_HOST");  // NOLINT(concurrency-mt-unsafe)
}

TEST(MakeServiceBase, MasksThePasswordOnce) {
  const struct {
    const char* url;
    const char* shown;
    std::vector<std::string> passwordTexts;
  } cases[] = {
      {"https://alice:S3cret@host/p", "https://alice:xxxxx@host/p", {}},
      {"http://alice:#S3cret@host", "http://alice:xxxxx@host", {"#S3cret"}},
      {"alice:S3cret@host:8080", "xxxxx@host:8080", {}},
      {"https://host", "https://host", {}},
  };
  for (const auto& c : cases) {
    const ServiceBase base = MakeServiceBase(c.url, "https://built.in");
    EXPECT_EQ(base.url, c.url);
    EXPECT_EQ(base.shown, c.shown) << c.url;
    EXPECT_EQ(base.passwordTexts, c.passwordTexts) << c.url;
    EXPECT_FALSE(base.builtIn);
  }
}

// What is sent must be what joining the texts and reading the result gives, for every base.
TEST(ServiceUrl, AsTheTextsJoinedAndReadBack) {
  const char* const bases[] = {"https://h",
                               "http://u:p@h:1/b/?q#f",
                               "",
                               "localhost:8080",
                               "LocalHost:8080",
                               "http://",
                               "http:",
                               "//u:pw@",
                               "//@",
                               "%zz",
                               "http://[::1",
                               "http://h/a%2Fb/",
                               "http://h?",
                               "u:p@h:1",
                               "/x/../y",
                               "https://h/api/",
                               " https://h ",
                               "\"https://h\"",
                               "http:/"};
  const std::vector<std::vector<std::string_view>> paths = {
      {"/api/data"},
      {"/api/data", "/raw", "abc"},
      {"/api/data", "x/../.."},
      {"/api/data", "%zz"},
      {"/api/data", "http://a:b@c/d?e#f"},
      {"/api/data", "%2E%2E/a:b"},
      {"/api/data", "%2Fevil.example x"},
  };
  for (const char* text : bases) {
    const ServiceBase base = MakeServiceBase(text, "https://built.in");
    for (const auto& path : paths) {
      // Each step read from and written back to text; "" where the base does not parse.
      std::string joined = base.url;
      for (const std::string_view element : path) {
        std::optional<Url> url = ParseUrl(joined);
        if (!url) {
          joined.clear();
        } else if (join(&*url, element)) {
          joined = UrlString(*url);
        }
      }
      SCOPED_TRACE(testing::Message() << "base=" << text << " joined=" << joined);
      const std::optional<Url> want = ParseUrl(joined);
      const std::optional<RequestUrl> got = ServiceUrl(base, path);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (!got) continue;
      EXPECT_EQ(got->text, joined);
      EXPECT_TRUE(got->parsed == *want);
    }
  }
}

}  // namespace
}  // namespace tarnel
