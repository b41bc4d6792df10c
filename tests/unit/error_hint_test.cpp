// SPDX-License-Identifier: Apache-2.0
#include "net/error_hint.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

namespace tarnel {
namespace {

TEST(SendFailureHint, SaysWhatToDoNext) {
  constexpr const char* kScheme = "; TARNEL_HOST must begin with http:// or https://";
  constexpr const char* kPlaceholder =
      "; the built-in address is a placeholder: set TARNEL_HOST to the service's URL";
  constexpr const char* kAuthority =
      "; to trust the service's certificate authority, name its file in SSL_CERT_FILE";
  const auto unsupported = [](bool set, const char* host) {
    SendFailure f;
    f.unsupportedScheme = true;
    f.hostSet = set;
    f.host = host;
    return f;
  };
  const auto transfer = [](CURLcode code, bool hostSet, const char* proxyVariable = "",
                           long verifyResult = 0, long connectCode = 0) {
    SendFailure f;
    f.code = code;
    f.hostSet = hostSet;
    f.host = hostSet ? "https://svc.example" : "";
    f.proxyVariable = proxyVariable;
    f.verifyResult = verifyResult;
    f.connectCode = connectCode;
    return f;
  };
  const struct {
    const char* name;
    SendFailure failure;
    std::string want;
  } cases[] = {
      {"host and port without scheme", unsupported(true, "127.0.0.1:8080"), kScheme},
      {"host name without scheme", unsupported(true, "svc.example"), kScheme},
      {"empty TARNEL_HOST", unsupported(true, ""), kScheme},
      {"another scheme", unsupported(true, "ftp://svc.example"), kScheme},
      // The service redirected to another scheme: TARNEL_HOST is not at fault.
      {"redirected elsewhere", unsupported(true, "HTTPS://svc.example"), ""},
      {"built-in address", unsupported(false, ""), ""},
      {"placeholder", transfer(CURLE_COULDNT_RESOLVE_HOST, false), kPlaceholder},
      {"unknown name in TARNEL_HOST", transfer(CURLE_COULDNT_RESOLVE_HOST, true), ""},
      {"proxy name", transfer(CURLE_COULDNT_RESOLVE_PROXY, true, "https_proxy"),
       "; the proxy named by https_proxy could not be reached"},
      {"proxy refused", transfer(CURLE_COULDNT_CONNECT, false, "HTTP_PROXY"),
       "; the proxy named by HTTP_PROXY could not be reached"},
      // The proxy answered CONNECT: it was reached, and its answer is in the error text.
      {"proxy answered", transfer(CURLE_COULDNT_CONNECT, true, "HTTPS_PROXY", 0, 403), ""},
      {"refused without proxy", transfer(CURLE_COULDNT_CONNECT, true), ""},
      {"issuer unknown",
       transfer(CURLE_PEER_FAILED_VERIFICATION, true, "",
                X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY),
       kAuthority},
      {"self-signed",
       transfer(CURLE_PEER_FAILED_VERIFICATION, true, "", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT),
       kAuthority},
      {"root not trusted",
       transfer(CURLE_PEER_FAILED_VERIFICATION, true, "", X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN),
       kAuthority},
      {"expired", transfer(CURLE_PEER_FAILED_VERIFICATION, true, "", X509_V_ERR_CERT_HAS_EXPIRED),
       ""},
      {"another name", transfer(CURLE_PEER_FAILED_VERIFICATION, true, "", X509_V_OK), ""},
      {"deadline", transfer(CURLE_OPERATION_TIMEDOUT, false, "HTTP_PROXY"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SendFailureHint(c.failure), c.want) << c.name;
}

}  // namespace
}  // namespace tarnel
