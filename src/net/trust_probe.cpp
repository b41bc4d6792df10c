// SPDX-License-Identifier: Apache-2.0
// The transport's look at the file system for the trust store: where the system keeps its
// authorities, and whether the paths that the variables name can be read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "net/transport.h"
#include "text/quote.h"
#include "text/text.h"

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
  // "<8 hex digits>.<digit>": the names the TLS library looks issuers up by.
  for (int i = 0; i < 8; ++i) {
    if (kLowerHexDigits.find(name[i]) == std::string_view::npos) return false;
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

// Opened without waiting on a FIFO.
int unreadable(const std::string& path, bool directory) {
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return errno;
  struct stat info {};
  const bool isDirectory = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  close(fd);
  return !directory && isDirectory ? EISDIR : 0;
}

std::string unreadablePath(std::string_view variable, const std::string& path, int error) {
  return std::string(variable) + " names " + QuoteValue(path) +
         ", which cannot be read: " + std::strerror(error);
}

}  // namespace

std::string UnreadableTrustPath(const char* certFileEnv, const char* certDirEnv) {
  if (certFileEnv != nullptr && *certFileEnv != '\0') {
    if (const int error = unreadable(certFileEnv, false); error != 0) {
      return unreadablePath("SSL_CERT_FILE", certFileEnv, error);
    }
  }
  if (certDirEnv == nullptr) return "";
  const std::string_view dirs = certDirEnv;
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir(dirs.substr(start, end - start));
    if (!dir.empty()) {
      if (const int error = unreadable(dir, true); error != 0) {
        return unreadablePath("SSL_CERT_DIR", dir, error);
      }
    }
    start = end + 1;
  }
  return "";
}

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

}  // namespace tarnel
