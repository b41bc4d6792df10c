// SPDX-License-Identifier: Apache-2.0
#include "config/init.h"

#include "config/values.h"

namespace tarnel {

void InitProcess() {
  // No library linked here keeps a diagnostic logger of its own to set up: none of them writes
  // to standard error unless asked to, and nothing asks.
  InitDefaultValues();
}

}  // namespace tarnel
