// SPDX-License-Identifier: Apache-2.0
#include "net/hop_url.h"

#include <utility>

#include "url/masking.h"

namespace tarnel {

// Masks the URL before text and parsed are moved into the result, because RedactUrl reads both;
// text that does not parse gives no HopUrl.
HopUrl HopUrlOf(std::string text, Url parsed) {
  std::string shown = RedactUrl(text, parsed);
  return HopUrl{std::move(text), std::move(parsed), std::move(shown)};
}

std::optional<HopUrl> ParseHopUrl(std::string text) {
  std::optional<Url> parsed = ParseUrl(text);
  if (!parsed) return std::nullopt;
  return HopUrlOf(std::move(text), std::move(*parsed));
}

}  // namespace tarnel
