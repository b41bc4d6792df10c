// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

// Process start-up: fills the defaults table and sets up the diagnostic logger.
void InitProcess();

// The process-wide diagnostic logger on standard error, for platform components only; the
// program's own log lines never go through it. Each line is prefixed with the local date and
// time and the short source file name and line.
void DiagnosticLog(const char* file, int line, const char* message);

}  // namespace tarnel
