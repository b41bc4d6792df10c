// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

namespace tarnel {

// ".." never climbs above the root, and an escaped "." or ".." stays escaped, so that it never
// acts as one. A base that does not parse gives ""; an opaque base or a bad escape gives `base`.
std::string join(std::string_view base, std::string_view element);

// The same join on a parsed base: false, with `url` untouched, where there is nothing to join to.
bool JoinUrl(Url* url, std::string_view element);

}  // namespace tarnel
