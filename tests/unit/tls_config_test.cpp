// SPDX-License-Identifier: Apache-2.0
#include "net/tls_config.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tarnel {
namespace {

TEST(FirstTlsErrorCode, TheFirstCodeTheLibrarysTextNames) {
  const struct {
    std::string_view text;
    unsigned long want;
  } cases[] = {
      {"OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number", 0x0A00010B},
      {"error:1408F10B:SSL routines:ssl3_get_record:wrong version number", 0x1408F10B},
      {"error: see below; error:0a0000c6:SSL routines::packet length too long", 0x0A0000C6},
      {"error:0A000126:SSL routines::a; error:0A00010B:SSL routines::b", 0x0A000126},
      {"Failed to connect to 127.0.0.1 port 8081 after 0 ms: Couldn't connect to server", 0},
      {"error:0A00010:SSL routines::seven digits", 0},
      {"error:0A00010BB:SSL routines::nine digits", 0},
      {"error:0A00010B", 0},
      {"error:0A0G010B:", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstTlsErrorCode(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace tarnel
