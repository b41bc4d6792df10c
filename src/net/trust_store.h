// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace tarnel {

struct TrustStore {
  std::string caFile;
  std::string caPath;
};

// Where the system keeps its trusted authorities, as the transport finds them.
struct SystemTrustStore {
  std::string bundleFile;
  std::string hashedDir;  // only where it has hash links
};

// Without SSL_CERT_FILE and SSL_CERT_DIR the hashed directory wins: the TLS library then loads
// the one issuer it needs instead of parsing the whole bundle.
TrustStore ChooseTrustStore(const char* certFileEnv, const char* certDirEnv,
                            const SystemTrustStore& system);

}  // namespace tarnel
