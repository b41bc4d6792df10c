// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

#include "url/url.h"

namespace tarnel {

// The URL of one hop as written, as parsed and as shown: parsed and masked once, for every line
// that names the hop.
struct HopUrl {
  std::string text;
  Url parsed;
  std::string shown;  // the password masked
};

// `parsed` is `text` read already; only the shown form is added.
HopUrl HopUrlOf(std::string text, Url parsed);

std::optional<HopUrl> ParseHopUrl(std::string text);

}  // namespace tarnel
