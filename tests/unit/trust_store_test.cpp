// SPDX-License-Identifier: Apache-2.0
#include "net/trust_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tarnel {
namespace {

TEST(TrustStore, VariablesReplaceTheSystemFileAndDirectories) {
  const SystemTrustStore hashed{"/etc/bundle.crt", "/etc/certs"};
  const SystemTrustStore bundleOnly{"/etc/bundle.crt", ""};
  const struct {
    const char* file;
    const char* dir;
    SystemTrustStore system;
    const char* caFile;
    const char* caPath;
  } cases[] = {
      // The hashed directory alone: only the issuers needed are read.
      {nullptr, nullptr, hashed, "", "/etc/certs"},
      {nullptr, nullptr, bundleOnly, "/etc/bundle.crt", ""},
      {"", "", hashed, "", "/etc/certs"},
      {"/my/ca.pem", nullptr, hashed, "/my/ca.pem", "/etc/certs"},
      {"/my/ca.pem", nullptr, bundleOnly, "/my/ca.pem", ""},
      {nullptr, "/a:/b", hashed, "/etc/bundle.crt", "/a:/b"},
      {"/my/ca.pem", "/a", hashed, "/my/ca.pem", "/a"},
  };
  for (const auto& c : cases) {
    const TrustStore store = ChooseTrustStore(c.file, c.dir, c.system);
    EXPECT_EQ(store.caFile, c.caFile) << (c.file ? c.file : "-") << " " << (c.dir ? c.dir : "-");
    EXPECT_EQ(store.caPath, c.caPath) << (c.file ? c.file : "-") << " " << (c.dir ? c.dir : "-");
  }
}

TEST(TrustStore, UnreadablePathsAreNamedWithTheirVariable) {
  std::string dir = ::testing::TempDir() + "trust-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string file = dir + "/ca.pem";
  std::ofstream(file) << "-\n";
  const std::string missing = dir + "/missing";
  const std::string dirs = dir + "::" + missing;
  const struct {
    const char* file;
    const char* dir;
    std::string want;
  } cases[] = {
      {nullptr, nullptr, ""},
      {"", "", ""},
      {file.c_str(), dir.c_str(), ""},
      {missing.c_str(), nullptr,
       "SSL_CERT_FILE names \"" + missing + "\", which cannot be read: No such file or directory"},
      {dir.c_str(), nullptr,
       "SSL_CERT_FILE names \"" + dir + "\", which cannot be read: Is a directory"},
      // Each of the directories is looked at; empty entries are none.
      {nullptr, dirs.c_str(),
       "SSL_CERT_DIR names \"" + missing + "\", which cannot be read: No such file or directory"},
      {nullptr, file.c_str(),
       "SSL_CERT_DIR names \"" + file + "\", which cannot be read: Not a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnreadableTrustPath(c.file, c.dir), c.want)
        << (c.file != nullptr ? c.file : "-") << " " << (c.dir != nullptr ? c.dir : "-");
  }
  (void)std::remove(file.c_str());
  (void)rmdir(dir.c_str());
}

}  // namespace
}  // namespace tarnel
