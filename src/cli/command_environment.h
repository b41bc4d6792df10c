// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/environment.h"

namespace tarnel {

// The service's base URL, masked once for every line that shows it.
struct ServiceBase {
  std::string url;       // TARNEL_HOST, else the built-in address
  bool builtIn = false;  // whether by default or set to it
  std::string shown;
  std::vector<std::string> passwordTexts;  // see DelimitedPasswordTexts
};

ServiceBase MakeServiceBase(std::string url, std::string_view builtInUrl);

// Read once, before anything is sent.
struct CommandEnvironment {
  ServiceBase base;
  NetworkEnvironment network;
};

CommandEnvironment ReadCommandEnvironment();

}  // namespace tarnel
