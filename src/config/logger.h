// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/context.h"

namespace tarnel {

// Log lines go to standard output as "<severity> +<elapsed> <message>\n".

void LogDebug(const Context& ctx, std::string_view msg);  // only with the debug flag set
void LogError(const Context& ctx, std::string_view msg);  // always; does not end the process

// Seconds with one decimal place, rounded from the exact binary value with ties to even.
std::string FormatElapsed(int64_t nanos);

// From the start of the second `created` to `nowNanos`, since the Unix epoch.
int64_t ElapsedNanos(int64_t created, int64_t nowNanos);

}  // namespace tarnel
