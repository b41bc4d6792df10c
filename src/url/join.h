// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

namespace tarnel {

// ".." never climbs above the root, and an escaped "." or ".." stays escaped, so that it never
// acts as one. False, with `url` untouched, where there is nothing to join to (an opaque base, a
// bad escape in `element`).
bool join(Url* url, std::string_view element);

}  // namespace tarnel
