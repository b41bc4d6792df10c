// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_environment.h"
#include "net/exchange.h"

namespace tarnel {

// What is wrong with how TARNEL_HOST is written, each a note; empty where nothing is.
struct BaseUrlProblems {
  std::string written;  // blanks or quotes around it, which are part of its value
  std::string apiPath;  // it ends in the data path, which the commands add themselves
};

BaseUrlProblems FindBaseUrlProblems(std::string_view baseUrl);

// The ERROR line of a failed exchange, with a hint on what to do next where one helps. The line
// quotes the service and the libraries: every password and `hiddenTexts` are masked, and no
// control byte reaches the terminal.
std::string ExchangeFailureLine(const ExchangeFailure& failure, const ServiceBase& base,
                                const BaseUrlProblems& problems,
                                const std::vector<std::string>& hiddenTexts);

}  // namespace tarnel
