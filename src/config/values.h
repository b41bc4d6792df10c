// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarnel {

// A default of the defaults table: text, signed 32-bit integer or boolean; std::monostate is
// "no value".
using DefaultValue = std::variant<std::monostate, std::string, int32_t, bool>;

// Fills the process-wide defaults table; called once at start-up.
void InitDefaultValues();

// The defaults table (key to default), read-only after start-up.
const std::map<std::string, DefaultValue, std::less<>>& defaultValues();

// The built-in text default of `key`, whatever the environment says; empty where it has none.
std::string DefaultString(std::string_view key);

// The text value for `key`: the environment variable of that name where set, else the default.
// The empty text for a key that is not in the table.
std::string StringValue(std::string_view key);

// The environment's value for `key` converted to the kind of `fallback`, or `fallback`.
DefaultValue getEnvVar(std::string_view key, const DefaultValue& fallback);

// The conversion beneath getEnvVar: `value` read as the kind of `fallback`, or `fallback`.
DefaultValue convertEnvValue(std::optional<std::string_view> value, const DefaultValue& fallback);

}  // namespace tarnel
