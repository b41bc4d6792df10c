// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// ".." never climbs above the root, and an escaped "." or ".." stays escaped, so that it never
// acts as one. A base that does not parse gives ""; an opaque base or a bad escape gives `base`.
std::string join(std::string_view base, std::string_view element);

}  // namespace tarnel
