// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_environment.h"
#include "cli/hints.h"
#include "cli/options.h"
#include "config/context.h"
#include "net/exchange.h"

namespace tarnel {

// Writes `text` (a help or usage text) to standard output and closes it; returns `status`, or
// where the text could not be written, a note on standard error and 1 in place of 0.
int EndWithText(std::string_view text, int status);

// Writes the ERROR line of a failed exchange, and a note for each problem with how TARNEL_HOST
// is written, since the line reads the value as it is; returns those problems.
BaseUrlProblems ReportExchangeFailure(const Context& ctx, const ExchangeFailure& failure,
                                      const ServiceBase& base,
                                      const std::vector<std::string>& hiddenTexts);

// Parses `args` with the command's option set. On a help request or malformed options it
// writes what is due (the error line to standard error, the help text to standard output) and
// sets `status`; returns whether the command goes on.
bool ParseCommandOptions(std::span<const OptionSpec> specs, const std::vector<std::string>& args,
                         std::string_view helpText, ParsedOptions* parsed, int* status);

}  // namespace tarnel
