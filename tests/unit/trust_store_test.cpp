// SPDX-License-Identifier: Apache-2.0
#include "net/trust_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/transport.h"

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

// A temporary directory with a file in it, removed with all it then holds.
class TrustPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ::testing::TempDir() + "trust-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    file = dir + "/ca.pem";
    std::ofstream(file) << "-\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  struct Case {
    const char* file;
    const char* dir;
    std::string want;
  };
  // Checks `check` (one of the functions that name a path) against each case.
  template <std::size_t N>
  static void expectEach(std::string (*check)(const char*, const char*), const Case (&cases)[N]) {
    for (const Case& c : cases) {
      EXPECT_EQ(check(c.file, c.dir), c.want)
          << (c.file != nullptr ? c.file : "-") << " " << (c.dir != nullptr ? c.dir : "-");
    }
  }

  std::string dir;
  std::string file;
};

TEST_F(TrustPaths, UnreadablePathsAreNamedWithTheirVariable) {
  const std::string missing = dir + "/missing";
  const std::string dirs = dir + "::" + missing;
  const Case cases[] = {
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
  expectEach(UnreadableTrustPath, cases);
}

TEST_F(TrustPaths, TheCheckOfWhatCanBeReadWaitsForNothing) {
  // A FIFO opened for reading would wait for a writer.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(UnreadableTrustPath(fifo.c_str(), nullptr), "");
}

}  // namespace
}  // namespace tarnel
