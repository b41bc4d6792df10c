// SPDX-License-Identifier: Apache-2.0
#include "cli/end_to_end.h"

#include <gtest/gtest.h>

#include <string>

#include "records/records.h"

namespace tarnel {
namespace {

TEST(KeyLines, QuoteTheIdentifierAndLinkAsThePlainLinesDo) {
  EXPECT_EQ(KeyLines("abc", "http://h/c/abc", "AGE-SECRET-KEY-1XY"),
            "tarnel get -key AGE-SECRET-KEY-1XY abc\n"
            "curl -fsS http://h/c/abc | age -d -i <(printf '%s\\n' AGE-SECRET-KEY-1XY)\n");
  EXPECT_EQ(KeyLines("-it's", "-u", "K"),
            "tarnel get -key K -- '-it'\\''s'\n"
            "curl -fsS --url -u | age -d -i <(printf '%s\\n' K)\n");
  EXPECT_EQ(PassphraseLines("a b", "http://h/a b"),
            "tarnel get -passphrase 'a b'\ncurl -fsS 'http://h/a b' | age -d\n");
}

TEST(WithStringMember, AddsAfterTheLastMemberAndKeepsTheRest) {
  const struct {
    std::string body;
    std::string expected;
  } cases[] = {
      {R"({"id":"a" , "url":"u"})", R"({"id":"a" , "url":"u","key":"K"})"},
      {" {\"id\":\"a\"}\n", " {\"id\":\"a\",\"key\":\"K\"}\n"},
      {"{ }", R"({ "key":"K"})"},
      {R"({"key":"theirs"})", R"({"key":"theirs","key":"K"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithStringMember(c.body, "key", "K"), c.expected) << c.body;
  }
  for (const std::string body : {"", "[]", "null", "{", "}"}) {
    EXPECT_EQ(WithStringMember(body, "key", "K"), std::nullopt) << body;
  }
}

TEST(AgeFailureReason, NamesTheStepAndEscapesTheReason) {
  EXPECT_EQ(AgeFailureReason({AgeStep::kNoIdentity, ""}),
            "no identity matches: the key is not the one it was encrypted to");
  EXPECT_EQ(AgeFailureReason({AgeStep::kPayload, "last chunk\x1b[2J"}),
            "the payload is damaged or cut short (last chunk\\x1b[2J)");
}

}  // namespace
}  // namespace tarnel
