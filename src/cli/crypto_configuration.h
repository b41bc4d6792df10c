// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

namespace tarnel {

// The TLS library reads its configuration file (the system's policy, which may choose the
// providers and properties of every primitive) by itself when a key is first made. Called before
// any key or message is handled, this has it read then, in the same way, once the file that
// OPENSSL_CONF names (`policyFile`) has passed the checks a TLS request makes of it: a FIFO or a
// device there would otherwise hold the run before any deadline applies. False with the reason
// where it did not pass; nothing of the file is read then.
bool LoadCryptoConfiguration(const std::optional<std::string>& policyFile, std::string* reason);

}  // namespace tarnel
