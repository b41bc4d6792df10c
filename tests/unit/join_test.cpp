// SPDX-License-Identifier: Apache-2.0
#include "url/join.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace tarnel {
namespace {

// The join read from and written back to text, as the commands chain it: "" where the base does
// not parse, the base as it was where there is nothing to join to.
std::string joinText(std::string_view base, std::string_view element) {
  std::optional<Url> url = ParseUrl(base);
  if (!url) return {};
  if (!join(&*url, element)) return std::string(base);
  return UrlString(*url);
}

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
    EXPECT_EQ(joinText(c.base, c.element), c.want);
  }
}

TEST(Join, ChainedJoinsBuildTheRequestPaths) {
  const std::string dataUrl = joinText("https://h", "/api/data");
  EXPECT_EQ(joinText(joinText(dataUrl, "/raw"), "abc"), "https://h/api/data/raw/abc");
  EXPECT_EQ(joinText(joinText("", "/api/data"), "x"), "api/data/x");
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
      const std::string joined = joinText(base, element);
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

}  // namespace
}  // namespace tarnel
