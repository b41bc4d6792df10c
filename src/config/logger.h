// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstddef>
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

// Room for any elapsed text: "-9223372036.9s" is 14 bytes.
using ElapsedText = std::array<char, 16>;

// FormatElapsed's text, written without allocating, locking or printf, so that a signal handler
// may call it; returns its length.
std::size_t FormatElapsedInto(int64_t nanos, ElapsedText* text);

// From the start of the second `created` to `nowNanos`, since the Unix epoch.
int64_t ElapsedNanos(int64_t created, int64_t nowNanos);

// An ERROR line made ready ahead, to be written where nothing may be allocated or locked (a
// signal handler): its elapsed time is taken only as it is written.
struct PreparedLogLine {
  int64_t created = -1;  // the context's
  std::string head;      // up to the elapsed time
  std::string tail;      // after it, the newline included
  std::string buffer;    // room for the whole line, filled as it is written
};

PreparedLogLine PrepareErrorLine(const Context& ctx, std::string_view msg);

// Async-signal-safe; a failed write has nowhere to be told.
void WritePreparedLine(PreparedLogLine* line);

}  // namespace tarnel
