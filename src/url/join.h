// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Joins `element` to the path of the URL `base`: the path is cleaned (runs of "/" collapse, "."
// segments go, ".." never climbs above the root, a trailing "/" of the element stays) and escaped
// (an escaped "." or ".." segment stays escaped, so that it never acts as one).
// A base that does not parse gives the empty text; a base without "//" after its scheme, and an
// element with a malformed "%" escape, give `base` unchanged.
std::string join(std::string_view base, std::string_view element);

}  // namespace tarnel
