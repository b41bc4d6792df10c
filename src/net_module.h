// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "config/context.h"
#include "exchange.h"

namespace tarnel {

// The exchange lives in a module of its own, tarnel-net.so, with the HTTP library built in and
// the TLS, HTTP/2 and compression libraries it needs: loading those costs more than everything
// else a run does, so the program loads the module only when a request is due, and runs that
// print help or an option error never pay for it. Inside the module every call to the
// libraries is a direct one.

// The module's one entry point, looked up by this name.
inline constexpr const char* kNetModuleEntry = "tarnel_net_run_exchange";
using NetModuleEntry = bool (*)(const Context& ctx, const ExchangeRequest& request,
                                std::string* body, std::string* errorLine);

// Where the module is looked for, relative to the directory of the running program: the
// installed layout (bin/tarnel, libexec/tarnel/tarnel-net.so) first, then the build tree's (both in
// one directory).
inline constexpr const char* kNetModuleInstalled = "../libexec/tarnel/tarnel-net.so";
inline constexpr const char* kNetModuleBeside = "tarnel-net.so";

}  // namespace tarnel
