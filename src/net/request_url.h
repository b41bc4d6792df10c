// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

#include "url/url.h"

namespace tarnel {

// Parsed and masked once, for every hop.
struct RequestUrl {
  std::string text;
  Url parsed;
  std::string shown;  // the password masked
};

// `parsed` is `text` read already.
RequestUrl MakeRequestUrl(std::string text, Url parsed);

std::optional<RequestUrl> ReadRequestUrl(std::string text);

}  // namespace tarnel
