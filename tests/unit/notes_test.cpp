// SPDX-License-Identifier: Apache-2.0
#include "cli/notes.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tarnel {
namespace {

TEST(MeantCommand, NamesTheCommandAWordIsCloseTo) {
  const struct {
    std::string_view word;
    std::string_view meant;
  } cases[] = {
      // Other letter cases, dashes before the word.
      {"PUT", "put"},
      {"Get", "get"},
      {"--put", "put"},
      // One letter left out, added, changed, or two swapped.
      {"pt", "put"},
      {"ge", "get"},
      {"puts", "put"},
      {"gett", "get"},
      {"pot", "put"},
      {"gte", "get"},
      {"upt", "put"},
      {"GTE", "get"},
      // One letter off from both, or two from either: nothing.
      {"pet", ""},
      {"gut", ""},
      {"p", ""},
      {"pull", ""},
      {"hello", ""},
      {"", ""},
      {"-", ""},
      // The version, in the spellings of other programs.
      {"version", "--version"},
      {"-version", "--version"},
      {"--Version", "--version"},
      {"VERSION", "--version"},
      {"--version=", "--version"},
      {"-V", "--version"},
      {"-v", ""},
      {"versions", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MeantCommand(c.word), c.meant) << c.word;
}

}  // namespace
}  // namespace tarnel
