// SPDX-License-Identifier: Apache-2.0
#include "text/quote.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {
namespace {

// ---------------------------------------------------------------------------------------------
// QuoteValue.

struct QuoteCase {
  std::string value;
  std::string quoted;
};

TEST(QuoteValue, Table) {
  const std::vector<QuoteCase> cases = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a b ~!", R"("a b ~!")"},
      {"'", R"("'")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"tab\there", R"("tab\there")"},
      {std::string("\0", 1), R"("\x00")"},
      {"\x01\x1b\x1f", R"("\x01\x1b\x1f")"},
      {"\x7f", R"("\x7f")"},
      // Bytes that are not part of valid UTF-8, each on its own.
      {"\xff", R"("\xff")"},
      {"a\xffz", R"("a\xffz")"},
      {"\x80", R"("\x80")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate U+D800
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\xf5\x80\x80\x80", R"("\xf5\x80\x80\x80")"},
      {"\xe6\x97", R"("\xe6\x97")"},  // truncated
      {"\xe6\x97z", R"("\xe6\x97z")"},
      {"\xc3\xa9\xc3", R"("é\xc3")"},
      // Printable non-ASCII characters as themselves.
      {"é", R"("é")"},
      {"日本", R"("日本")"},
      {"Ωмש٣ก", R"("Ωмש٣ก")"},
      {"e\xcc\x81", "\"e\xcc\x81\""},  // combining mark
      {"€©", R"("€©")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // U+FFFD itself
      {"😀", R"("😀")"},
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "\"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\""},
      // Other non-ASCII characters escaped.
      {"\xc2\x80", R"("\u0080")"},
      {"\xc2\x9f", R"("\u009f")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xc2\xad", R"("\u00ad")"},
      {"\xe1\x9a\x80", R"("\u1680")"},
      {"\xe2\x80\x80", R"("\u2000")"},
      {"\xe2\x80\x8a", R"("\u200a")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xe2\x80\x8f", R"("\u200f")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xe2\x80\xaf", R"("\u202f")"},
      {"\xe2\x81\xa0", R"("\u2060")"},
      {"\xe2\x81\xa4", R"("\u2064")"},
      {"\xe3\x80\x80", R"("\u3000")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xee\x80\x80", R"("\ue000")"},  // private use
      {"\xef\xb7\x90", R"("\ufdd0")"},  // noncharacter
      {"\xef\xbf\xbe", R"("\ufffe")"},  // noncharacter
      {"\xcd\xb8", R"("\u0378")"},      // unassigned
      {"\xf0\x9f\x98\x80!", R"("😀!")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // format character
      {"\xf0\xaf\xbf\xbf", R"("\U0002ffff")"},  // noncharacter
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},  // private use
      // Printable characters near the edges of the table.
      {"\xc2\xa1", "\"\xc2\xa1\""},
      {"\xc2\xac", "\"\xc2\xac\""},
      {"\xc2\xae", "\"\xc2\xae\""},
      {"\xf0\x90\x80\x80", "\"\xf0\x90\x80\x80\""},  // U+10000
      {"\xf3\xa0\x84\x80", "\"\xf3\xa0\x84\x80\""},  // U+E0100, a variation selector
      {"\xf0\xb1\x8d\x8a", "\"\xf0\xb1\x8d\x8a\""},  // U+3134A, Unicode 13 ideograph
      {"\xf0\xb2\x8e\xaf", "\"\xf0\xb2\x8e\xaf\""},  // U+323AF, Unicode 15 ideograph
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(QuoteValue(c.value), c.quoted) << "value bytes: " << c.value.size();
  }
}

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
      {"~root", "'~root'"},
      {"a*b", "'a*b'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},
      {"", "''"},
      // "'", "\" and "!" stand outside the quotes after a backslash: fish reads \\ and \' in
      // single quotes as escapes, tcsh expands ! there.
      {"it's", R"('it'\''s')"},
      {"'", R"(\')"},
      {"''", R"(\'\')"},
      {R"(a\';touch PWNED;#)", R"('a'\\\'';touch PWNED;#')"},
      {R"(a\b)", R"('a'\\'b')"},
      {R"(\)", R"(\\)"},
      {"a!b", R"('a'\!'b')"},
      {"!!", R"(\!\!)"},
      {R"(x'\!y)", R"('x'\'\\\!'y')"},
      // A plain word that begins with what zsh or fish expand there.
      {"=x", "'=x'"},
      {"%self", "'%self'"},
      {"a=b%", "a=b%"},
      // A leading "-" is not the word's to mark.
      {"-x", "-x"},
      {"--help", "--help"},
      // Control characters stay inside the quotes, where their escapes read as text.
      {"a\nb", "'a\nb'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellWord(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace tarnel
