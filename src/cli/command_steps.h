// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace tarnel {

// A text that did not arrive turns status 0 into 1, with a note.
int EndWithText(std::string_view text, int status);

// Blanks, quotes or the data path in the base URL, which a failed exchange's line shows as is.
void NoteBaseUrlProblem(std::string_view baseUrl);

// Writes the help text or the error line where the parse ends the command, and sets `status`.
bool ParseCommandOptions(std::span<const OptionSpec> specs, const std::vector<std::string>& args,
                         std::string_view helpText, ParsedOptions* parsed, int* status);

}  // namespace tarnel
