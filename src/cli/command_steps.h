// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace tarnel {

// Writes `text` (a help or usage text) to standard output and closes it; returns `status`, or
// where the text could not be written, a note on standard error and 1 in place of 0.
int EndWithText(std::string_view text, int status);

// Where the base URL begins or ends with blanks, is written in quotes or ends in the data path, a
// note that says so: for a failed exchange, whose line reads the value as it is.
void NoteBaseUrlProblem(std::string_view baseUrl);

// Parses `args` with the command's option set. On a help request or malformed options it
// writes what is due (the error line to standard error, the help text to standard output) and
// sets `status`; returns whether the command goes on.
bool ParseCommandOptions(std::span<const OptionSpec> specs, const std::vector<std::string>& args,
                         std::string_view helpText, ParsedOptions* parsed, int* status);

}  // namespace tarnel
