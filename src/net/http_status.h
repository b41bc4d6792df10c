// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace tarnel {

// The standard reason phrase of an HTTP status code; empty for a code without one.
const char* StatusText(long status);

// The request that follows a redirect reply: 301, 302 and 303 turn it into a GET without body
// (a HEAD stays a HEAD), 307 and 308 repeat it as it was. Other statuses are not followed.
bool IsFollowedRedirect(long status);

struct RequestShape {
  std::string method;
  bool hasBody = false;
};
RequestShape AfterRedirect(long status, const RequestShape& request);

}  // namespace tarnel
