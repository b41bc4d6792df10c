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
  bool builtIn = false;  // the built-in address, whether by default or set to it
  std::string shown;     // the password masked
  // A password that the parse reads as the path, query or fragment is in every URL joined to
  // the base: its forms, masked in every line.
  std::vector<std::string> passwordTexts;
};

ServiceBase MakeServiceBase(std::string url, std::string_view builtInUrl);

// What the commands take from the environment, read once before anything is sent.
struct CommandEnvironment {
  ServiceBase base;
  NetworkEnvironment network;
};

CommandEnvironment ReadCommandEnvironment();

}  // namespace tarnel
