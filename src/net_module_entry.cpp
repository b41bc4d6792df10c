// SPDX-License-Identifier: Apache-2.0
// The entry point of tarnel-net.so (see net_module.h).

#include "config/values.h"
#include "exchange.h"
#include "net_module.h"

// NOLINTNEXTLINE(readability-identifier-naming): a C name, looked up with dlsym
extern "C" __attribute__((visibility("default"))) bool tarnel_net_run_exchange(
    const tarnel::Context& ctx, const tarnel::ExchangeRequest& request, std::string* body,
    std::string* errorLine) {
  // The module holds its own copy of the defaults table, filled as the program fills its own.
  tarnel::InitDefaultValues();
  return tarnel::RunExchange(ctx, request, body, errorLine);
}

// The type that the program calls the entry point by.
static_assert(std::is_same_v<decltype(&tarnel_net_run_exchange), tarnel::NetModuleEntry>);
