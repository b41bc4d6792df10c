// SPDX-License-Identifier: Apache-2.0
#include "config/values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {
namespace {

struct ConversionCase {
  std::optional<std::string_view> env;
  DefaultValue fallback;
  DefaultValue expected;
};

TEST(ConfigValues, ConvertsEnvironmentTextToTheDefaultsKind) {
  constexpr const char* kKey = "TARNEL_VALUES_TEST";
  const ConversionCase cases[] = {
      {std::nullopt, std::string("d"), std::string("d")},
      {"", std::string("d"), std::string("")},
      {" spaced ", std::string("d"), std::string(" spaced ")},
      {"5", int32_t{7}, int32_t{5}},
      {"+5", int32_t{7}, int32_t{5}},
      {"-5", int32_t{7}, int32_t{-5}},
      {" 5", int32_t{7}, int32_t{7}},
      {"0x10", int32_t{7}, int32_t{7}},
      {"5a", int32_t{7}, int32_t{7}},
      {"1_000", int32_t{7}, int32_t{7}},
      {"", int32_t{7}, int32_t{7}},
      {"+", int32_t{7}, int32_t{7}},
      {"2147483647", int32_t{7}, int32_t{2147483647}},
      {"-2147483648", int32_t{7}, int32_t{-2147483647 - 1}},
      {"2147483648", int32_t{7}, int32_t{7}},
      {"99999999999999999999", int32_t{7}, int32_t{7}},
      {"1", false, true},
      {"t", false, true},
      {"T", false, true},
      {"TRUE", false, true},
      {"true", false, true},
      {"True", false, true},
      {"0", true, false},
      {"f", true, false},
      {"F", true, false},
      {"FALSE", true, false},
      {"false", true, false},
      {"False", true, false},
      {"yes", false, false},
      {"on", false, false},
      {"TrUe", false, false},
      {"", true, true},
      {"1", std::monostate{}, std::monostate{}},
  };
  // setenv in a single-threaded test program.
  for (const auto& c : cases) {
    if (c.env) {
      ASSERT_EQ(setenv(kKey, std::string(*c.env).c_str(), 1), 0);  // NOLINT(concurrency-mt-unsafe)
    } else {
      ASSERT_EQ(unsetenv(kKey), 0);  // NOLINT(concurrency-mt-unsafe)
    }
    EXPECT_EQ(getEnvVar(kKey, c.fallback), c.expected) << (c.env ? *c.env : "<unset>");
  }
  unsetenv(kKey);  // NOLINT(concurrency-mt-unsafe)
}

TEST(ConfigValues, StringValueReadsTheEnvironmentAfresh) {
  InitDefaultValues();
  unsetenv("TARNEL_HOST");
  EXPECT_EQ(StringValue("TARNEL_HOST"), "https://tarnel.example");
  setenv("TARNEL_HOST", "", 1);
  EXPECT_EQ(StringValue("TARNEL_HOST"), "");
  setenv("TARNEL_HOST", "http://127.0.0.1:1", 1);
  EXPECT_EQ(StringValue("TARNEL_HOST"), "http://127.0.0.1:1");
  unsetenv("TARNEL_HOST");
  EXPECT_EQ(StringValue("NOT_A_KEY"), "");
  EXPECT_EQ(defaultValues().at("DEBUG"), DefaultValue(false));
}

}  // namespace
}  // namespace tarnel
