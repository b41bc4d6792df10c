// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

void InitProcess();

}  // namespace tarnel
