// SPDX-License-Identifier: Apache-2.0
#include "net/trust_store.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace tarnel {

namespace {

constexpr const char* kSystemBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu, Gentoo, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",              // openSUSE
    "/etc/ssl/cert.pem",                   // Alpine
};
constexpr const char* kSystemDirs[] = {"/etc/ssl/certs", "/etc/pki/tls/certs"};

bool isHashName(const char* name) {
  // "<8 hex digits>.<digit(s)>", the names the TLS library looks issuers up by.
  for (int i = 0; i < 8; ++i) {
    if (std::strchr("0123456789abcdef", name[i]) == nullptr || name[i] == '\0') return false;
  }
  return name[8] == '.' && name[9] >= '0' && name[9] <= '9';
}

bool hasHashLinks(const char* dir) {
  const std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(dir), closedir);
  if (!handle) return false;
  while (const dirent* entry = readdir(handle.get())) {  // NOLINT(concurrency-mt-unsafe)
    if (isHashName(entry->d_name)) return true;
  }
  return false;
}

}  // namespace

SystemTrustStore FindSystemTrustStore() {
  SystemTrustStore system;
  for (const char* file : kSystemBundles) {
    if (access(file, R_OK) == 0) {
      system.bundleFile = file;
      break;
    }
  }
  for (const char* dir : kSystemDirs) {
    if (hasHashLinks(dir)) {
      system.hashedDir = dir;
      break;
    }
  }
  return system;
}

TrustStore ChooseTrustStore(const char* certFileEnv, const char* certDirEnv,
                            const SystemTrustStore& system) {
  const bool fileSet = certFileEnv != nullptr && *certFileEnv != '\0';
  const bool dirSet = certDirEnv != nullptr && *certDirEnv != '\0';
  TrustStore store;
  store.caPath = dirSet ? certDirEnv : system.hashedDir;
  if (fileSet) {
    store.caFile = certFileEnv;
  } else if (dirSet || system.hashedDir.empty()) {
    store.caFile = system.bundleFile;
  }
  return store;
}

}  // namespace tarnel
