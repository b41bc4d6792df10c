// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace tarnel {

// Where TLS peers' certificates are verified from: a bundle file, hashed certificate
// directories (colon-separated), or both. An empty text means "not used".
struct TrustStore {
  std::string caFile;
  std::string caPath;
};

struct SystemTrustStore {
  std::string bundleFile;  // the system's CA bundle file, if it has one
  std::string hashedDir;   // the system's certificate directory, if it has hash links
};

// SSL_CERT_FILE names a file used instead of the system's bundle file, SSL_CERT_DIR directories
// used instead of the system's directories (null: not set). Where neither is set the system's
// hashed directory is preferred to its bundle file: the directory lets the TLS library load only
// the issuer it needs instead of parsing every certificate in the bundle.
TrustStore ChooseTrustStore(const char* certFileEnv, const char* certDirEnv,
                            const SystemTrustStore& system);

// Where SSL_CERT_FILE or SSL_CERT_DIR (null: not set) names a path that cannot be read, what is
// wrong, naming the variable and the path ("SSL_CERT_FILE names \"/x\", which cannot be read:
// No such file or directory"); empty where both can be read or are not set.
std::string UnreadableTrustPath(const char* certFileEnv, const char* certDirEnv);

// Where SSL_CERT_FILE names something that is neither a regular file nor a directory (a FIFO,
// a device), or SSL_CERT_DIR a directory with such a thing under a hashed name, what it is,
// naming the variable and the path ("SSL_CERT_FILE names \"/x\", which is not a regular file"):
// the TLS library would wait on it without end (for a FIFO's writer, a terminal's input), before
// any deadline applies. Empty otherwise, whether or not the paths can be read.
std::string BlockingTrustPath(const char* certFileEnv, const char* certDirEnv);

// Looks up the system's bundle file and whether its certificate directory has hash links.
SystemTrustStore FindSystemTrustStore();

}  // namespace tarnel
