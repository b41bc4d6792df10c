// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace tarnel {

// What is known about a request that could not be sent, for choosing what to tell the user.
struct SendFailure {
  int code = 0;                    // the HTTP library's result (a CURLcode); 0 where none ran
  long verifyResult = 0;           // the certificate check's result (an X509_V_ERR_ number)
  long connectCode = 0;            // the proxy's answer to CONNECT; 0 where none came
  bool unsupportedScheme = false;  // the request's URL has a scheme other than http and https
  bool hostSet = false;            // TARNEL_HOST is set
  std::string host;                // its value
  std::string proxyVariable;       // the variable that named the request's proxy; empty: direct
};

// A short hint on what to do next, to follow the library's error text on the same line ("; "
// and the hint), or the empty text where there is nothing to add.
std::string SendFailureHint(const SendFailure& failure);

}  // namespace tarnel
