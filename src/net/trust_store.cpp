// SPDX-License-Identifier: Apache-2.0
#include "net/trust_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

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

bool existsAsOther(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

std::string otherHashEntry(const std::string& dir) {
  const std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(dir.c_str()), closedir);
  if (!handle) return "";
  while (const dirent* entry = readdir(handle.get())) {  // NOLINT(concurrency-mt-unsafe)
    if (entry->d_type == DT_REG || entry->d_type == DT_DIR || !isHashName(entry->d_name)) {
      continue;
    }
    std::string path = dir + "/" + entry->d_name;
    if (existsAsOther(path)) return path;
  }
  return "";
}

std::string unreadablePath(std::string_view variable, const std::string& path, int error) {
  return std::string(variable) + " names " + QuoteValue(path) +
         ", which cannot be read: " + std::strerror(error);
}

template <typename Check>
std::string firstDirProblem(const char* certDirEnv, Check check) {
  if (certDirEnv == nullptr) return "";
  const std::string_view dirs = certDirEnv;
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir(dirs.substr(start, end - start));
    if (!dir.empty()) {
      if (std::string problem = check(dir); !problem.empty()) return problem;
    }
    start = end + 1;
  }
  return "";
}

}  // namespace

std::string UnreadableTrustPath(const char* certFileEnv, const char* certDirEnv) {
  if (certFileEnv != nullptr && *certFileEnv != '\0') {
    if (const int error = unreadable(certFileEnv, false); error != 0) {
      return unreadablePath("SSL_CERT_FILE", certFileEnv, error);
    }
  }
  return firstDirProblem(certDirEnv, [](const std::string& dir) {
    const int error = unreadable(dir, true);
    return error != 0 ? unreadablePath("SSL_CERT_DIR", dir, error) : "";
  });
}

std::string BlockingFilePath(std::string_view variable, const char* path) {
  if (path == nullptr || *path == '\0' || !existsAsOther(path)) return "";
  return std::string(variable) + " names " + QuoteValue(path) + ", which is not a regular file";
}

std::string BlockingPolicyPath(const char* path) {
  struct stat info {};
  const bool nullDevice = path != nullptr && stat(path, &info) == 0 && S_ISCHR(info.st_mode) &&
                          info.st_rdev == makedev(1, 3);
  return nullDevice ? "" : BlockingFilePath("OPENSSL_CONF", path);
}

std::string BlockingTrustPath(const char* certFileEnv, const char* certDirEnv) {
  if (std::string problem = BlockingFilePath("SSL_CERT_FILE", certFileEnv); !problem.empty()) {
    return problem;
  }
  return firstDirProblem(certDirEnv, [](const std::string& dir) {
    const std::string entry = otherHashEntry(dir);
    return entry.empty() ? ""
                         : "SSL_CERT_DIR names " + QuoteValue(dir) + ", which holds " +
                               QuoteValue(entry) + ", which is not a regular file";
  });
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
