// SPDX-License-Identifier: Apache-2.0
#include "url/masking.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarnel {
namespace {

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
      // An authority ending in ":" with no port, and an "@" after it: a password that begins
      // with a delimiter, masked up to the last "@".
      {"http://alice:#S3cret@host", "http://alice:xxxxx@host"},
      {"http://alice:/S3cret@host", "http://alice:xxxxx@host"},
      {"http://alice:?S3cret@host", "http://alice:xxxxx@host"},
      {"https://alice:/S3/cr?et#x@host:8443/p", "https://alice:xxxxx@host:8443/p"},
      {"http://alice:/pw@h/p@q", "http://alice:xxxxx@q"},
      {"http://[::1]:#pw@h", "http://[::1]:xxxxx@h"},
      {"http://alice:#S3cret", "http://alice:#S3cret"},
      {"http://alice/#S3cret@host", "http://alice/#S3cret@host"},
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

// The request line put -v writes has nothing between "://" and the path where no host is named.
TEST(RedactWithoutAuthority, AsRedactUrlOnLinesWithoutAHost) {
  for (const char* text : {"http:///alice:pw@h:1/api/data", "https:////a@b/c d", "://u:p@h/x",
                           "http:///a?b#c@d", "http:///plain", "://"}) {
    EXPECT_EQ(RedactWithoutAuthority(text), RedactUrl(text)) << text;
  }
}

TEST(DelimitedPasswordTexts, TheFormsAJoinedUrlMayWrite) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"http://alice:#S3cret@host", {"#S3cret"}},
      {"http://alice:?S3cret@host", {"?S3cret"}},
      {"http://alice:/S3cret@host:8080/p", {"/S3cret"}},
      {"http://alice:/S3%63r%20t@host", {"/S3%63r%20t", "/S3cr%20t", "/S3cr t"}},
      {"http://alice:#a b@host", {"#a%20b", "#a b"}},
      {"http://alice:S3cret@host", {}},
      {"http://127.0.0.1:8080/a@b", {}},
      {"http://alice:#S3cret", {}},
      {"not a url@x", {}},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(DelimitedPasswordTexts(text, ParseUrl(text)), want) << text;
  }
}

TEST(PasswordTexts, TheFormsAJoinedUrlMayWrite) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"https://alice:S3cret@host/collect/abc", {"S3cret"}},
      {"HTTPS://alice:S3%63r%20t@host", {"S3%63r%20t", "S3cr%20t", "S3cr t"}},
      {"//alice:pw@host", {"pw"}},
      {"https://alice:@host", {}},
      {"https://alice@host", {}},
      {"http://alice:#S3cret@host", {"#S3cret"}},  // as DelimitedPasswordTexts
      {"https://host/a:b@c", {}},
      {"alice:pw@host", {}},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(PasswordTexts(text), want) << text;
  }
}

TEST(MaskSecrets, EveryOccurrence) {
  EXPECT_EQ(MaskSecrets("in 'http://u:pw@h' and pw", {"", "pw"}),
            "in 'http://u:xxxxx@h' and xxxxx");
  EXPECT_EQ(MaskSecrets("xx", {"x"}), "xxxxxxxxxx");
  EXPECT_EQ(MaskSecrets("nothing", {}), "nothing");
}

}  // namespace
}  // namespace tarnel
