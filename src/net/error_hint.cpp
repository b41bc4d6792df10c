// SPDX-License-Identifier: Apache-2.0
#include "net/error_hint.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "text.h"

namespace tarnel {

namespace {

// The certificate chain ends at an authority that the trust store does not hold.
bool unknownAuthority(long verifyResult) {
  switch (verifyResult) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string SendFailureHint(const SendFailure& failure) {
  if (failure.unsupportedScheme && failure.hostSet &&
      !StartsWithIgnoringCase(failure.host, "http://") &&
      !StartsWithIgnoringCase(failure.host, "https://")) {
    return "; TARNEL_HOST must begin with http:// or https://";
  }
  switch (failure.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      if (failure.hostSet) break;
      return "; the built-in address is a placeholder: set TARNEL_HOST to the service's URL";
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      // With a proxy, the connection is made to the proxy; a CONNECT answer means it was made.
      if (failure.proxyVariable.empty() || failure.connectCode != 0) break;
      return "; the proxy named by " + failure.proxyVariable + " could not be reached";
    case CURLE_PEER_FAILED_VERIFICATION:
      if (!unknownAuthority(failure.verifyResult)) break;
      return "; to trust the service's certificate authority, name its file in SSL_CERT_FILE";
    default:
      break;
  }
  return "";
}

}  // namespace tarnel
