// SPDX-License-Identifier: Apache-2.0
#include "cli/pasted_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/quote.h"

namespace tarnel {
namespace {

TEST(SplitPastedLine, UndoesTheQuotingOfThePrintedLine) {
  const struct {
    std::string_view line;
    std::vector<std::string> words;
  } cases[] = {
      {"tarnel get -key AGE-SECRET-KEY-1X abc", {"-key", "AGE-SECRET-KEY-1X", "abc"}},
      {"-key K abc\r", {"-key", "K", "abc"}},
      {"  abc  ", {"abc"}},
      {"", {}},
      {"tarnel get", {}},
      {"tarnel get -- -x", {"--", "-x"}},
      {"tarnel", {"tarnel"}},
      {"'it'\\''s a'\\!'b'", {"it's a!b"}},
      {"'a b'\t''", {"a b", ""}},
      {"a\\\\b", {"a\\b"}},
      // Characters the printer never leaves bare stand for themselves.
      {"$x\"y", {"$x\"y"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_TRUE(SplitPastedLine(c.line, &words, &error)) << c.line;
    EXPECT_EQ(words, c.words) << c.line;
  }
}

TEST(SplitPastedLine, ReadsBackEveryWordShellWordWrites) {
  for (const std::string_view text :
       {"plain", "it's", "a!b", "\\", "=x", "%self", "a b  c", "caf\xc3\xa9'!\\", ""}) {
    std::vector<std::string> words;
    std::string error;
    ASSERT_TRUE(SplitPastedLine("tarnel get " + ShellWord(text), &words, &error)) << text;
    EXPECT_EQ(words, std::vector<std::string>{std::string(text)});
  }
}

TEST(SplitPastedLine, RefusesAnOpenQuoteOrAFinalBackslash) {
  for (const std::string_view line : {"tarnel get 'abc", "abc\\", "'"}) {
    std::vector<std::string> words{"left"};
    std::string error;
    EXPECT_FALSE(SplitPastedLine(line, &words, &error)) << line;
    EXPECT_TRUE(words.empty());
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace tarnel
