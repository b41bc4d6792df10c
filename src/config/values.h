// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace tarnel {

// std::monostate is "no value".
using DefaultValue = std::variant<std::monostate, std::string, int32_t, bool>;

// Once, at start-up; the table is read-only afterwards.
void InitDefaultValues();
const std::map<std::string, DefaultValue, std::less<>>& defaultValues();

std::string DefaultString(std::string_view key);

// The environment variable where set, else the default; empty for a key not in the table.
std::string StringValue(std::string_view key);

// The variable `key` converted to the kind of `fallback`, or `fallback` where it does not.
DefaultValue getEnvVar(std::string_view key, const DefaultValue& fallback);

}  // namespace tarnel
