// SPDX-License-Identifier: Apache-2.0
// The transport's look at the file system for the trust store: where the system keeps its
// authorities, and whether the paths that the variables name can be read.
#include "net/trust_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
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

// The entries are read a kibibyte at a time, so that the directory is read only as far as its
// first hash link: readdir takes 32 KiB of entries at once, all of a system's certificates, which
// costs an HTTPS run a fiftieth of its time.
bool HoldsHashLinks(const char* dir) {
  const int fd = open(dir, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_DIRECTORY);
  if (fd < 0) return false;
  alignas(dirent64) std::array<char, 1024> entries{};
  bool found = false;
  for (ssize_t size = 0; !found && (size = getdents64(fd, entries.data(), entries.size())) > 0;) {
    for (std::size_t at = 0; !found && at < static_cast<std::size_t>(size);) {
      // Each entry: its fixed fields, its name and padding, `d_reclen` bytes in all.
      unsigned short length = 0;
      std::memcpy(&length, entries.data() + at + offsetof(dirent64, d_reclen), sizeof length);
      found = isHashName(entries.data() + at + offsetof(dirent64, d_name));
      at += length;
    }
  }
  close(fd);
  return found;
}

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
    if (HoldsHashLinks(dir)) {
      system.hashedDir = dir;
      break;
    }
  }
  return system;
}

}  // namespace tarnel
