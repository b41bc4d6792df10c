// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/environment.h"
#include "net/request_url.h"
#include "url/url.h"

namespace tarnel {

// The service's base URL, masked once for every line that shows it.
struct ServiceBase {
  std::string url;  // TARNEL_HOST, else the built-in address
  std::optional<Url> parsed;
  bool builtIn = false;  // whether by default or set to it
  std::string shown;
  std::vector<std::string> passwordTexts;  // see DelimitedPasswordTexts
};

ServiceBase MakeServiceBase(std::string url, std::string_view builtInUrl);

// The base joined with each element in turn, from its parse, and written after each step that
// joined; a base that does not parse gives an empty URL.
std::optional<RequestUrl> ServiceUrl(const ServiceBase& base,
                                     std::span<const std::string_view> elements);

// Read once, before anything is sent.
struct CommandEnvironment {
  ServiceBase base;
  NetworkEnvironment network;
};

CommandEnvironment ReadCommandEnvironment();

}  // namespace tarnel
