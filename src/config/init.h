// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

// Process start-up: fills the defaults table.
void InitProcess();

}  // namespace tarnel
