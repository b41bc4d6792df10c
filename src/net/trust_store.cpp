// SPDX-License-Identifier: Apache-2.0
#include "net/trust_store.h"

namespace tarnel {

// Fills the store from the variables first, then the system's paths; a null or empty variable
// counts as unset.
TrustStore ChooseTrustStore(const char* certFileEnv, const char* certDirEnv,
                            const SystemTrustStore& system) {
  const bool fileSet = certFileEnv != nullptr && *certFileEnv != '\0';
  const bool dirSet = certDirEnv != nullptr && *certDirEnv != '\0';
  TrustStore store;
  store.caPath = dirSet ? certDirEnv : system.hashedDir;
  if (fileSet) {
    store.caFile = certFileEnv;
  } else if (dirSet || system.hashedDir.empty()) {
    // With only SSL_CERT_DIR=/x set, the store holds /x and the system's bundle, not /x alone.
    store.caFile = system.bundleFile;
  }
  return store;
}

}  // namespace tarnel
