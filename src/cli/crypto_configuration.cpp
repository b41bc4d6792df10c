// SPDX-License-Identifier: Apache-2.0
#include "cli/crypto_configuration.h"

#include <openssl/crypto.h>

namespace tarnel {

void LoadCryptoConfiguration() {
  // The call the library makes for itself, with its own default settings: it reads OPENSSL_CONF
  // (or its built-in path) once, and a fault in the file is the library's to ignore, as it would.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
}

}  // namespace tarnel
