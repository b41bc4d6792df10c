// SPDX-License-Identifier: Apache-2.0
#include "cli/notes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

TEST(NotACommandNote, ShowsOptionsBeforeTheCommandWordAfterIt) {
  const std::string start = R"( is not a command: the commands are put and get)";
  const struct {
    std::vector<std::string_view> words;
    std::string want;  // after the word and `start`
  } cases[] = {
      {{"-v", "put", "hi"}, "; options come after the command word (tarnel put -v)"},
      {{"--once", "-words", "put", "a", "b"},
       "; options come after the command word (tarnel put --once -words)"},
      // A value is shown, quoted for the shell; the data after the command word never is.
      {{"-lang", "de", "put", "s3cret"},
       "; options come after the command word (tarnel put -lang de)"},
      {{"-create", "5 6", "put"},
       "; options come after the command word (tarnel put -create '5 6')"},
      {{"-raw", "get", "abc"}, "; options come after the command word (tarnel get -raw)"},
      // Without a command word, the command whose option it is.
      {{"-json"}, "; options come after the command word (tarnel put -json)"},
      {{"-raw", "abc"}, "; options come after the command word (tarnel get -raw)"},
      // An option that the command lacks, or no option at all: nothing to propose.
      {{"-raw", "put", "x"}, ""},
      {{"-x", "put", "x"}, ""},
      {{"-v", "-x", "put"}, ""},
      {{"hello", "put"}, ""},
  };
  for (const auto& c : cases) {
    const std::vector<std::string_view> after(c.words.begin() + 1, c.words.end());
    std::string want = "\"";
    want.append(c.words[0]).append("\"").append(start).append(c.want);
    EXPECT_EQ(NotACommandNote(c.words[0], after), want) << c.words[0];
  }
}

TEST(UndefinedOptionNote, NamesTheOptionMeant) {
  const struct {
    std::string_view command;
    std::string_view word;
    std::string want;
  } cases[] = {
      // The other command's options.
      {"get", "-v", "-v is an option of put, not of get: tarnel get -h shows get's options"},
      {"get", "--json",
       "--json is an option of put, not of get: tarnel get -h shows get's options"},
      {"put", "-raw", "-raw is an option of get, not of put: tarnel put -h shows put's options"},
      // One or two letters off one option, the dashes kept.
      {"put", "-onse", "did you mean -once?"},
      {"put", "--Once", "did you mean --once?"},
      {"put", "-V", "did you mean -v?"},
      {"put", "-jsno", "did you mean -json?"},
      {"put", "-crate", "did you mean -create?"},
      {"put", "-wrds", "did you mean -words?"},
      {"put", "-lnag", "did you mean -lang?"},
      {"put", "-hlep", "did you mean -help?"},
      {"get", "-rw", "did you mean -raw?"},
      {"get", "-rwa", "did you mean -raw?"},
      // Nothing kept of a short name, or too far from every name.
      {"put", "-x", ""},
      {"put", "-vv", ""},
      {"put", "-onion", ""},
      {"get", "-x", ""},
      {"get", "-once", "-once is an option of put, not of get: tarnel get -h shows get's options"},
      {"put", "-wo", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UndefinedOptionNote(c.command, c.word), c.want) << c.command << " " << c.word;
}

TEST(StatusNotes, EmptyDataAndNotTheService) {
  EXPECT_EQ(NotTheServiceNote(404), "");
  EXPECT_EQ(NotTheServiceNote(500), "");
  EXPECT_EQ(NotTheServiceNote(501),
            "the server does not take this request at that address (501): the base URL in "
            "TARNEL_HOST may not point at the service");
  EXPECT_NE(NotTheServiceNote(405), "");
}

}  // namespace
}  // namespace tarnel
