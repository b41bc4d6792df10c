// SPDX-License-Identifier: Apache-2.0
#include "net/http_status.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

// Codes with no phrase, 599 and 299 here, must give an empty string rather than a null pointer:
// EXPECT_STREQ tells the two apart.
TEST(HttpStatus, ReasonPhrases) {
  EXPECT_STREQ(StatusText(200), "OK");
  EXPECT_STREQ(StatusText(201), "Created");
  EXPECT_STREQ(StatusText(404), "Not Found");
  EXPECT_STREQ(StatusText(418), "I'm a teapot");
  EXPECT_STREQ(StatusText(599), "");
  EXPECT_STREQ(StatusText(299), "");
}

TEST(HttpStatus, RedirectsTurnIntoABodylessGetOrRepeatTheRequest) {
  const struct {
    long status;
    RequestShape before;
    bool followed;
    RequestShape after;
  } cases[] = {
      {301, {"POST", true}, true, {"GET", false}},
      {302, {"POST", true}, true, {"GET", false}},
      {303, {"POST", true}, true, {"GET", false}},
      {303, {"GET", false}, true, {"GET", false}},
      {307, {"POST", true}, true, {"POST", true}},
      {308, {"POST", true}, true, {"POST", true}},
      {300, {"GET", false}, false, {}},
      {304, {"GET", false}, false, {}},
      {305, {"GET", false}, false, {}},
      {306, {"GET", false}, false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsFollowedRedirect(c.status), c.followed) << c.status;
    if (!c.followed) continue;
    const RequestShape after = AfterRedirect(c.status, c.before);
    EXPECT_EQ(after.method, c.after.method) << c.status << " " << c.before.method;
    EXPECT_EQ(after.hasBody, c.after.hasBody) << c.status << " " << c.before.method;
  }
}

}  // namespace
}  // namespace tarnel
