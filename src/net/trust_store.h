// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

struct TrustStore {
  std::string caFile;
  std::string caPath;
};

struct SystemTrustStore {
  std::string bundleFile;
  std::string hashedDir;  // only where it has hash links
};

// Without SSL_CERT_FILE and SSL_CERT_DIR the hashed directory wins: the TLS library then loads
// the one issuer it needs instead of parsing the whole bundle.
TrustStore ChooseTrustStore(const char* certFileEnv, const char* certDirEnv,
                            const SystemTrustStore& system);

// "SSL_CERT_FILE names \"/x\", which cannot be read: ..."; empty where both can be.
std::string UnreadableTrustPath(const char* certFileEnv, const char* certDirEnv);

// A FIFO or a device that a variable names, which the TLS library would wait on before any
// deadline applies; empty where there is none.
std::string BlockingTrustPath(const char* certFileEnv, const char* certDirEnv);

// The same for a file the TLS library opens that `variable` names: "OPENSSL_CONF names \"/x\",
// which is not a regular file". What does not exist is left to the library.
std::string BlockingFilePath(std::string_view variable, const char* path);

// The same for OPENSSL_CONF, which may also name the null device: an empty policy, read at once.
std::string BlockingPolicyPath(const char* path);

SystemTrustStore FindSystemTrustStore();

}  // namespace tarnel
