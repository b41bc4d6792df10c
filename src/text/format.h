// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace tarnel {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarnel
