// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

// Whether `dir` holds an entry named as the TLS library looks issuers up, "<8 hex digits>.<digit>",
// read only as far as the first such entry. False where `dir` cannot be read.
bool HoldsHashLinks(const char* dir);

}  // namespace tarnel
