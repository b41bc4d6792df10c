// SPDX-License-Identifier: Apache-2.0
#include "cli/notes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tarnel {
namespace {

// What NotACommandNote proposes for `word`, or "" where it proposes nothing.
std::string meantCommand(std::string_view word) {
  const std::string note = NotACommandNote(word);
  const std::string_view ask = "; did you mean tarnel ";
  const size_t at = note.rfind(ask);
  if (at == std::string::npos || !note.ends_with('?')) return "";
  return note.substr(at + ask.size(), note.size() - 1 - at - ask.size());
}

TEST(NotACommandNote, NamesTheCommandAWordIsCloseTo) {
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
  for (const auto& c : cases) EXPECT_EQ(meantCommand(c.word), c.meant) << c.word;
}

}  // namespace
}  // namespace tarnel
