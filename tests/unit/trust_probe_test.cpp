// SPDX-License-Identifier: Apache-2.0
// The real transport's look for hash links in a directory of authorities, which reads the
// directory a piece at a time.
#include "net/trust_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

class TrustProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("tarnel-trust-probe-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Names long enough that they fill many pieces of the directory's reading before any other.
  void addOthers(int count) {
    for (int i = 0; i < count; ++i) {
      std::ofstream(
          dir_ / ("authority-of-a-long-and-descriptive-name-number-" + std::to_string(i) + ".pem"));
    }
  }
  std::string path() const { return dir_.string(); }

  fs::path dir_;
};

TEST_F(TrustProbe, OnlyNamesOfHashLinksCount) {
  addOthers(3);
  for (const char* name : {"ca-certificates.crt", "0123abcd.pem", "0123abc.0", "0123ABCD.0",
                           "0123abcd.", "0123abcd_0"}) {
    std::ofstream(dir_ / name);
  }
  EXPECT_FALSE(HoldsHashLinks(path().c_str()));
  std::ofstream(dir_ / "0123abcd.r0");  // a revocation list's name
  EXPECT_FALSE(HoldsHashLinks(path().c_str()));
  fs::create_symlink("authority-of-a-long-and-descriptive-name-number-0.pem", dir_ / "0123abcd.1");
  EXPECT_TRUE(HoldsHashLinks(path().c_str()));
}

TEST_F(TrustProbe, AHashLinkAmongManyOtherNamesIsFound) {
  // Far more entries than one piece holds, so that the link is most likely in a later one.
  addOthers(400);
  EXPECT_FALSE(HoldsHashLinks(path().c_str()));
  std::ofstream(dir_ / "9f8e7d6c.0");
  EXPECT_TRUE(HoldsHashLinks(path().c_str()));
}

TEST_F(TrustProbe, AnEmptyMissingOrPlainPathHoldsNone) {
  EXPECT_FALSE(HoldsHashLinks(path().c_str()));
  EXPECT_FALSE(HoldsHashLinks((path() + "/missing").c_str()));
  std::ofstream(dir_ / "file");
  EXPECT_FALSE(HoldsHashLinks((path() + "/file").c_str()));
}

}  // namespace
}  // namespace tarnel
