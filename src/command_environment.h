// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "cli/service_base.h"
#include "net/environment.h"

namespace tarnel {

// What a command reads from the environment, read once, before anything is sent, and handed down
// as values: nothing below the commands reads a variable of its own.
struct CommandEnvironment {
  ServiceBase base;
  NetworkEnvironment network;
};

CommandEnvironment ReadCommandEnvironment();

}  // namespace tarnel
