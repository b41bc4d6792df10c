// SPDX-License-Identifier: Apache-2.0
#include "net/request_url.h"

#include <utility>

#include "url/masking.h"

namespace tarnel {

// Keeps a URL's text together with its parse and a redacted copy for showing; starting from text
// alone, it parses first and gives nullopt where that fails.
RequestUrl MakeRequestUrl(std::string text, Url parsed) {
  // Must come before the moves below, which take `text` and `parsed` away.
  std::string shown = RedactUrl(text, parsed);
  return RequestUrl{std::move(text), std::move(parsed), std::move(shown)};
}

std::optional<RequestUrl> ReadRequestUrl(std::string text) {
  std::optional<Url> parsed = ParseUrl(text);
  if (!parsed) return std::nullopt;
  return MakeRequestUrl(std::move(text), std::move(*parsed));
}

}  // namespace tarnel
