// SPDX-License-Identifier: Apache-2.0
#include "config/init.h"

#include "config/values.h"

namespace tarnel {

void InitProcess() {
  // No library linked here has a diagnostic logger to set up: none writes unless asked to.
  InitDefaultValues();
}

}  // namespace tarnel
