// SPDX-License-Identifier: Apache-2.0
#include "net/trust_store.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarnel
