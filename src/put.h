// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "config/context.h"

namespace tarnel {

// The put command, given the arguments after the command word; returns the exit status: 0 on
// success or a help request, 1 on a failure (after its ERROR line or help text), 2 on malformed
// options. A passphrase is asked on the controlling terminal, opened only where one may be asked.
int put(const Context& ctx, const std::vector<std::string>& args);

}  // namespace tarnel
