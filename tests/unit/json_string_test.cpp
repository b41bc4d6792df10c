// SPDX-License-Identifier: Apache-2.0
#include "records/json_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "records/records.h"

namespace tarnel {
namespace {

using namespace std::string_literals;

// ---- String escaping ----

struct EscapeCase {
  std::string text;
  std::string json;
};

// Shown for a failing case in place of the raw bytes of the record.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class EscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, WritesTheWireForm) {
  std::string out;
  AppendJsonString(out, GetParam().text);
  EXPECT_EQ(out, GetParam().json);
  // Counted without writing, as put bounds the request by it.
  EXPECT_EQ(JsonStringSize(GetParam().text), GetParam().json.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeTest,
    testing::Values(EscapeCase{"", R"("")"}, EscapeCase{"plain text", R"("plain text")"},
                    EscapeCase{"a\"b", R"("a\"b")"}, EscapeCase{"a\\b", R"("a\\b")"},
                    EscapeCase{"\b\f\n\r\t", R"("\b\f\n\r\t")"},
                    EscapeCase{"\x00\x01\x0b\x1b\x1f"s, R"("\u0000\u0001\u000b\u001b\u001f")"},
                    EscapeCase{"<a href>&", R"("\u003ca href\u003e\u0026")"},
                    EscapeCase{"\x7f/ ~", "\"\x7f/ ~\""},
                    // Valid non-ASCII: 2, 3 and 4 bytes, and the edges of the valid ranges.
                    EscapeCase{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                               "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
                    EscapeCase{"\xED\x9F\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
                               "\"\xED\x9F\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF\""},
                    EscapeCase{"a\xE2\x80\xA8"
                               "b\xE2\x80\xA9",
                               R"("a\u2028b\u2029")"},
                    EscapeCase{"\xE2\x80\xA7\xE2\x80\xB0", "\"\xE2\x80\xA7\xE2\x80\xB0\""},
                    // Each byte that is not part of valid UTF-8 gives one \ufffd.
                    EscapeCase{"\xFF", R"("\ufffd")"}, EscapeCase{"\xE2\x82", R"("\ufffd\ufffd")"},
                    EscapeCase{"\xE2\x82z", R"("\ufffd\ufffdz")"},
                    EscapeCase{"\xC0\xAF", R"("\ufffd\ufffd")"},
                    EscapeCase{"\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},
                    EscapeCase{"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
                    EscapeCase{"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
                    EscapeCase{"\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},
                    EscapeCase{"\x80\xBF", R"("\ufffd\ufffd")"},
                    EscapeCase{"\xF8\x88\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd\ufffd")"},
                    // A valid sequence right after a bad byte is kept.
                    EscapeCase{"\xFF\xC3\xA9<", "\"\\ufffd\xC3\xA9\\u003c\""},
                    EscapeCase{"\xE2\xF0\x9F\x98\x80", "\"\\ufffd\xF0\x9F\x98\x80\""}));

TEST(AppendJsonString, AppendsToWhatIsThere) {
  std::string out = "x:";
  AppendJsonString(out, "y");
  EXPECT_EQ(out, R"(x:"y")");
}

TEST(AppendJsonString, CopiesLargePlainTextUnchanged) {
  std::string text;
  while (text.size() < (1U << 20U))
    text += "The quick brown fox \xC3\xA9 jumps over 13 lazy dogs. ";
  std::string out;
  AppendJsonString(out, text);
  EXPECT_EQ(out, "\"" + text + "\"");
}

// Whatever bytes go in, the output is a JSON string that reads back as the input with invalid
// bytes replaced. Every pair of bytes is tried, alone and before continuation bytes that may
// complete a longer sequence.
TEST(AppendJsonString, ReadsBackThroughTheDecoder) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string pair = {static_cast<char>(first), static_cast<char>(second)};
      for (const std::string& text : {pair, pair + "\x80\xBF", "<" + pair + "\xE2\x80\xA8"}) {
        std::string body = R"({"id":)";
        AppendJsonString(body, text);
        body += "}";
        RespData data;
        std::string err;
        ASSERT_TRUE(DecodeRespData(body, &data, &err)) << err << " for " << body;
        std::string expected;
        AppendValidUtf8(expected, text);
        ASSERT_EQ(data.Id, expected) << body;
      }
    }
  }
}

}  // namespace
}  // namespace tarnel
