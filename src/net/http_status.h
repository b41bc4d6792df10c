// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace tarnel {

// Empty for a code without a standard reason phrase.
const char* StatusText(long status);

bool IsFollowedRedirect(long status);

struct RequestShape {
  std::string method;
  bool hasBody = false;
};

// 301, 302 and 303 turn the request into a GET without body; 307 and 308
// repeat it as it was.
RequestShape AfterRedirect(long status, const RequestShape& request);

}  // namespace tarnel
