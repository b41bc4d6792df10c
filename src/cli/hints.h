// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_environment.h"
#include "net/exchange.h"

namespace tarnel {

// Notes on how TARNEL_HOST is written; empty where it is fine.
struct BaseUrlProblems {
  std::string written;  // blanks or quotes around it, which are part of its value
  std::string apiPath;  // it ends in the data path, which the commands add themselves
  std::string noHost;   // an http or https URL without a host, as "http:/host" is
};

BaseUrlProblems FindBaseUrlProblems(std::string_view baseUrl);

// With a hint on what to do next where one helps. It quotes the service and the libraries, so
// every password and `hiddenTexts` are masked and control bytes escaped.
std::string ExchangeFailureLine(const ExchangeFailure& failure, const ServiceBase& base,
                                const BaseUrlProblems& problems,
                                const std::vector<std::string>& hiddenTexts);

}  // namespace tarnel
