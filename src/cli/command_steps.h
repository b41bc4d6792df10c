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

// Where the help or usage text could not be written, a note and 1 in place of `status` 0.
int EndWithText(std::string_view text, int status);

// Also a note on each problem with how TARNEL_HOST is written: the line reads it as it is.
BaseUrlProblems ReportExchangeFailure(const Context& ctx, const ExchangeFailure& failure,
                                      const ServiceBase& base,
                                      const std::vector<std::string>& hiddenTexts);

// False with `status` set, and the help text and error line written, where the command ends;
// with a note where an option that `command` lacks was most likely meant as another.
bool ParseCommandOptions(std::string_view command, std::span<const OptionSpec> specs,
                         const std::vector<std::string>& args, std::string_view helpText,
                         ParsedOptions* parsed, int* status);

}  // namespace tarnel
