// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/context.h"

namespace tarnel {

// Log lines go to standard output as "<severity> +<elapsed> <message>\n".

void LogDebug(const Context& ctx, std::string_view msg);  // only when the debug flag is set
void LogError(const Context& ctx, std::string_view msg);  // always; does not end the process

void writeToLog(const Context& ctx, std::string_view severity, std::string_view msg);

// The time since the context's creation second, e.g. "0.4s" or "-0.3s".
std::string sinceCreated(const Context& ctx);

// sinceCreated's formatting: nanoseconds as seconds with one decimal place, rounded from the
// exact binary value with ties to even, followed by "s".
std::string FormatElapsed(int64_t nanos);

// The elapsed nanoseconds from the start of second `created` to `nowNanos` (wall clock,
// nanoseconds since the Unix epoch).
int64_t ElapsedNanos(int64_t created, int64_t nowNanos);

}  // namespace tarnel
