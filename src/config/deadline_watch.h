// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <string_view>

#include "config/context.h"

namespace tarnel {

// Ends the run at its deadline wherever it is held then: a file that blocks on open or read, the
// resolver, a peer. A timer's signal handler writes the ending made ready beforehand (an ERROR
// line with its elapsed time, then the notes for standard error) and ends the process with
// status 1. The handler only formats digits, copies and writes.

// What the run ends with should `deadline` (on the steady clock) pass from now on; `notes` is
// written to standard error as it is. The first call arms the watch; false where the timer could
// not be set, and the run then has only the deadlines of its own steps.
bool WatchDeadline(const Context& ctx, std::chrono::steady_clock::time_point deadline,
                   std::string_view message, std::string_view notes);

// From here on the watch writes nothing, and the endings are freed. Where its handler has begun
// to write, on another thread, this waits for the handler to end the process, so that one line
// is written, not two.
void StopDeadlineWatch();

}  // namespace tarnel
