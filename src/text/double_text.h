// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace tarnel {

// The shortest text that reads back as `value`, written as std::to_chars(double) writes it: the
// fewest significant digits, in fixed or scientific form, whichever is shorter (fixed on a tie).
// Built on the C library's printf and strtod, so that the program needs no maths library.
// `value` must be finite.
std::string ShortestDoubleText(double value);

}  // namespace tarnel
