// SPDX-License-Identifier: Apache-2.0
#include "url/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnel {
namespace {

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

}  // namespace
}  // namespace tarnel
