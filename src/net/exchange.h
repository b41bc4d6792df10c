// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "config/context.h"

namespace tarnel {

struct ExchangeRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::string body;  // sent when hasBody
  bool hasBody = false;
  long expectedStatus = 200;
  // The configured base URL, as the command read it: named (masked) in the line for an
  // unexpected status, and looked at for what to tell the user when nothing could be sent.
  std::string baseUrl;
  // Texts that the failure line never shows, each masked wherever it stands: the password of a
  // URL given to get as the identifier, which `url` holds in its path (see PasswordTexts).
  std::vector<std::string> hiddenTexts;
};

struct ExchangeFailure {
  // The message of the ERROR line, already formatted (e.g. "Failed making api request: ...").
  std::string line;
  // The status of a reply refused for its status; 0 where the failure was another.
  long unexpectedStatus = 0;
};

// Runs one exchange with the service under a 3-second deadline derived from `ctx`. Returns true
// with the whole reply body; otherwise false with `failure` set.
bool RunExchange(const Context& ctx, const ExchangeRequest& request, std::string* body,
                 ExchangeFailure* failure);

}  // namespace tarnel
