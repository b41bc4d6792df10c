// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

#include "net/transport.h"

namespace tarnel {

// What is known about a request that could not be sent, for choosing what to tell the user.
struct SendFailure {
  TransportFailure code = TransportFailure::kNone;  // how the transfer failed; kNone: none ran
  long verifyResult = 0;           // the failed session's certificate check (X509_V_ERR_...)
  long connectCode = 0;            // the proxy's answer to CONNECT; 0 where none came
  long osErrno = 0;                // the system's error number of the failed connect; 0 if none
  unsigned long tlsError = 0;      // the TLS library's error code named in the library's error
                                   // text (see TlsErrorInText); 0 where it names none
  std::string address;             // "host:port" that the request went to
  bool unsupportedScheme = false;  // the request's URL has a scheme other than http and https
  bool hostSet = false;            // TARNEL_HOST is set
  std::string host;                // its value
  std::string proxyVariable;       // the variable that named the request's proxy; empty: direct
  bool proxyTls = false;           // the TLS session that failed is the one with the proxy
  std::string scheme;              // the request's scheme
  bool certFileSet = false;        // SSL_CERT_FILE names a file of trusted authorities
  std::string trustProblem;        // what is wrong with SSL_CERT_FILE or SSL_CERT_DIR, if anything
                                   // (see UnreadableTrustPath)
};

// The TLS library's error code in an error text such as
// "OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number" (0x0A00010B), which the
// library writes after the TLS library's error queue has been emptied; 0 where there is none.
unsigned long TlsErrorInText(std::string_view text);

// What is wrong with a base URL that begins or ends with blanks or is written in quotes, with
// its value shown quoted and its password masked; empty for any other value.
std::string BaseUrlProblem(std::string_view baseUrl);

// Where a base URL ends in the data path that the commands add to it themselves, so that every
// request goes to a path the service does not have: what it should be instead, its password
// masked; empty for any other value.
std::string ApiPathProblem(std::string_view baseUrl);

// A short hint on what to do next, to follow the library's error text on the same line ("; "
// and the hint), or the empty text where there is nothing to add.
std::string SendFailureHint(const SendFailure& failure);

}  // namespace tarnel
