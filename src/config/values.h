// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace tarnel {

// A default of the defaults table; std::monostate is "no value".
using DefaultValue = std::variant<std::monostate, std::string, int32_t, bool>;

// Fills the process-wide defaults table; called once at start-up.
void InitDefaultValues();

// The defaults table, read-only after start-up.
const std::map<std::string, DefaultValue, std::less<>>& defaultValues();

// The built-in text default of `key`, whatever the environment says; empty where it has none.
std::string DefaultString(std::string_view key);

// The environment variable `key` where set, else its default; empty for a key not in the table.
std::string StringValue(std::string_view key);

// The environment's value for `key` converted to the kind of `fallback`, or `fallback` where it
// is unset or does not convert.
DefaultValue getEnvVar(std::string_view key, const DefaultValue& fallback);

}  // namespace tarnel
