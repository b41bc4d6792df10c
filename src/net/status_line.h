// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

namespace tarnel {

// The status code of a reply's status line as the header callback gets it (its line end
// included): "HTTP/" and the version, a space, three digits, and after a space a reason phrase,
// which may be empty or, with its space, absent (as the HTTP library writes an HTTP/2 reply's).
// -1 where the line is none of these or holds a control character. The program reads the line
// itself, so that the HTTP library's leniency, which differs between its versions, changes
// nothing.
long ReadStatusLine(std::string_view line);

// `line` without its CR LF or LF, as the header callback gets it.
std::string_view WithoutLineEnd(std::string_view line);

}  // namespace tarnel
