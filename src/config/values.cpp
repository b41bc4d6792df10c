// SPDX-License-Identifier: Apache-2.0
#include "config/values.h"

#include <cstdlib>
#include <optional>

#include "text/text.h"

namespace tarnel {

namespace {

// https and no path, so that the data paths follow the host directly.
constexpr const char* kDefaultHost = "https://tarnel.example";

// The local static is built on the first call, so the table exists whatever the order in which
// files are initialised. std::less<> lets find take a string_view without building a string.
std::map<std::string, DefaultValue, std::less<>>& mutableDefaults() {
  static std::map<std::string, DefaultValue, std::less<>> table;
  return table;
}

std::optional<int32_t> parseDecimalInt32(std::string_view text) {
  // std::from_chars would refuse the leading "+".
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Refuses an empty text and a lone sign, which would otherwise pass the digit loop and give 0.
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t magnitude = 0;
  for (const char c : digits) {
    magnitude = magnitude * 10 + (c - '0');
    // Checked after each digit, so a step starts from at most 2147483648 and reaches at most
    // 21474836489, well within int64_t however long the text is.
    if (magnitude > int64_t{2147483648}) return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  // The loop lets 2147483648 through for the sake of "-2147483648"; without the minus sign it is
  // refused here.
  if (value > int64_t{2147483647}) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The kind held by `fallback` picks the conversion, and text that does not convert gives
// `fallback` itself: with an int32_t fallback of 5, "+7" gives 7 and "12x" gives 5.
DefaultValue convertEnvValue(std::string_view value, const DefaultValue& fallback) {
  if (std::holds_alternative<std::string>(fallback)) return std::string(value);
  if (std::holds_alternative<int32_t>(fallback)) {
    if (auto valueAsInt = parseDecimalInt32(value)) return *valueAsInt;
    return fallback;
  }
  if (std::holds_alternative<bool>(fallback)) {
    if (auto valueAsBool = ParseBoolWord(value)) return *valueAsBool;
    return fallback;
  }
  return fallback;  // "no value"
}

}  // namespace

void InitDefaultValues() {
  auto& table = mutableDefaults();
  table["DEBUG"] = false;
  table["TARNEL_HOST"] = std::string(kDefaultHost);
}

const std::map<std::string, DefaultValue, std::less<>>& defaultValues() {
  return mutableDefaults();
}

// Unlike StringValue, this ignores the environment and answers a key of another kind with an empty
// string instead of aborting.
std::string DefaultString(std::string_view key) {
  const auto& table = defaultValues();
  const auto found = table.find(key);
  if (found == table.end() || !std::holds_alternative<std::string>(found->second)) return "";
  return std::get<std::string>(found->second);
}

DefaultValue getEnvVar(std::string_view key, const DefaultValue& fallback) {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy.
  const char* value = std::getenv(std::string(key).c_str());  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) return fallback;
  return convertEnvValue(std::string_view(value), fallback);
}

// A variable that is set but empty still wins over the default: TARNEL_HOST="" gives "", not
// kDefaultHost.
std::string StringValue(std::string_view key) {
  const auto& table = defaultValues();
  const auto found = table.find(key);
  if (found == table.end()) return "";
  const DefaultValue& defaultValue = found->second;
  if (!std::holds_alternative<std::string>(defaultValue)) {
    std::abort();  // only ever asked for keys with a text default
  }
  // std::get cannot throw here: with a text fallback, getEnvVar returns text whether or not the
  // variable is set.
  return std::get<std::string>(getEnvVar(key, defaultValue));
}

}  // namespace tarnel
