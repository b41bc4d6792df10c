// SPDX-License-Identifier: Apache-2.0
#include "net/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnel {
namespace {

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
