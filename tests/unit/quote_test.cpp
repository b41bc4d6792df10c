// SPDX-License-Identifier: Apache-2.0
#include "quote.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

TEST(ShellWord, QuotesAllButTheCharactersNoShellReads) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      // Every real identifier and link stays byte for byte the same.
      {"7c1f0e5a9b3d42e8a6f1c0d9b2e4a713", "7c1f0e5a9b3d42e8a6f1c0d9b2e4a713"},
      {"copper-lamp-elk-river", "copper-lamp-elk-river"},
      {"https://h:8443/collect/a_b.c?x=1%2F,y+z@w", "'https://h:8443/collect/a_b.c?x=1%2F,y+z@w'"},
      {"https://h:8443/collect/a_b.c%2F,y+z@w=", "https://h:8443/collect/a_b.c%2F,y+z@w="},
      // Anything a shell would read otherwise is quoted, single quotes included.
      {"x; touch PWNED", "'x; touch PWNED'"},
      {"$(id)`id`", "'$(id)`id`'"},
      {"it's", "'it'\\''s'"},
      {"'", "''\\'''"},
      {"~root", "'~root'"},
      {"a*b", "'a*b'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},
      {"", "''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellWord(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace tarnel
