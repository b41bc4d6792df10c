// SPDX-License-Identifier: Apache-2.0
#include "cli/crypto_configuration.h"

#include <openssl/crypto.h>

#include "net/trust_store.h"

namespace tarnel {

bool LoadCryptoConfiguration(const std::optional<std::string>& policyFile, std::string* reason) {
  *reason = BlockingPolicyPath(policyFile ? policyFile->c_str() : nullptr);
  if (!reason->empty()) return false;
  // The call the library makes for itself, with its own default settings: it reads OPENSSL_CONF
  // (or its built-in path) as it would have, once, and a failure in the file is the library's to
  // ignore, as it would have.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
  return true;
}

}  // namespace tarnel
