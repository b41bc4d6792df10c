// SPDX-License-Identifier: Apache-2.0
#include "cli/hints.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

namespace tarnel {
namespace {

// A failure to send as the hint reads it: the exchange's facts and the base URL.
struct SendFailure {
  SendFailure() { facts.scheme = "https"; }
  SendFacts facts;
  bool hostSet = false;
  std::string host;
};

// The hint that ends the failure's line, empty where there is none.
std::string hintOf(const SendFailure& f) {
  const ExchangeFailure failure{ExchangeStep::kSend, "GET", "u", "why", 0, f.facts};
  const ServiceBase base = MakeServiceBase(f.host, f.hostSet ? "https://built.in" : f.host);
  const std::string line = ExchangeFailureLine(failure, base, FindBaseUrlProblems(f.host), {});
  const std::string prefix = "Failed making api request: GET \"u\": why";
  EXPECT_TRUE(line.starts_with(prefix)) << line;
  return line.substr(prefix.size());
}

TEST(ExchangeFailureLine, EachStepHasItsWording) {
  const ServiceBase base = MakeServiceBase("http://alice:#S3cret@svc.test", "https://built.in");
  const auto failure = [](ExchangeStep step, std::string reason, long status = 0) {
    return ExchangeFailure{step, "POST", "http://svc.test/api/data", std::move(reason), status, {}};
  };
  const struct {
    const char* name;
    ExchangeFailure failure;
    std::string line;
  } cases[] = {
      {"create", ExchangeFailure{}, "Failed to create new http request."},
      {"send", failure(ExchangeStep::kSend, "refused"),
       R"(Failed making api request: POST "http://svc.test/api/data": refused)"},
      {"read", failure(ExchangeStep::kRead, "cut short"),
       R"(Failed to make api request: POST "http://svc.test/api/data": cut short)"},
      {"status", failure(ExchangeStep::kStatus, "Not Found", 404),
       "Failure response code from backend (http://alice:xxxxx@svc.test): 404 Not Found"},
      // The base URL's password, in whatever form a joined URL wrote it, and the texts the
      // command hides are masked wherever they stand; control bytes are escaped.
      {"masked", failure(ExchangeStep::kRead, "at #S3cret, with pw\x1b[2J"),
       R"(Failed to make api request: POST "http://svc.test/api/data": at xxxxx, with xxxxx\x1b[2J)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExchangeFailureLine(c.failure, base, FindBaseUrlProblems(base.url), {"pw"}), c.line)
        << c.name;
  }
}

TEST(SendHint, SaysWhatToDoNext) {
  constexpr const char* kScheme = "; TARNEL_HOST must begin with http:// or https://";
  constexpr const char* kPlaceholder =
      "; the built-in address is a placeholder: set TARNEL_HOST to the service's URL";
  constexpr const char* kAuthority =
      "; to trust the service's certificate authority, name its file in SSL_CERT_FILE";
  constexpr const char* kRefused =
      "; nothing listens at 127.0.0.1:8081: check that the service runs, or TARNEL_HOST";
  constexpr const char* kPlain =
      "; the service at 127.0.0.1:8080 does not speak TLS: try http:// instead of https://";
  const auto unsupported = [](bool set, const char* host) {
    SendFailure f;
    f.facts.scheme = "";  // no usable scheme
    f.hostSet = set;
    f.host = host;
    return f;
  };
  const auto transfer = [](TransportFailure code, bool hostSet, const char* proxyVariable = "",
                           long verifyResult = 0, long connectCode = 0) {
    SendFailure f;
    f.facts.kind = code;
    f.hostSet = hostSet;
    f.host = hostSet ? "https://svc.example" : "";
    f.facts.proxyVariable = proxyVariable;
    f.facts.verifyResult = verifyResult;
    f.facts.connectCode = connectCode;
    return f;
  };
  // A connection that failed with the system's `osErrno`.
  const auto connect = [&transfer](long osErrno, const char* proxyVariable = "") {
    SendFailure f = transfer(TransportFailure::kConnect, true, proxyVariable);
    f.facts.osErrno = osErrno;
    f.facts.address = "127.0.0.1:8081";
    return f;
  };
  // A TLS handshake with the service that failed with the TLS library's `tlsError`.
  const auto handshake = [&transfer](unsigned long tlsError,
                                     TransportFailure code = TransportFailure::kTlsHandshake,
                                     const char* proxyVariable = "") {
    SendFailure f = transfer(code, true, proxyVariable);
    f.facts.tlsError = tlsError;
    f.facts.address = "127.0.0.1:8080";
    return f;
  };
  constexpr unsigned long kWrongVersion = 0x0A00010B;  // "SSL routines::wrong version number"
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
      {"placeholder", transfer(TransportFailure::kResolveHost, false), kPlaceholder},
      {"unknown name in TARNEL_HOST", transfer(TransportFailure::kResolveHost, true), ""},
      {"proxy name", transfer(TransportFailure::kResolveProxy, true, "https_proxy"),
       "; the proxy named by https_proxy could not be reached"},
      {"proxy refused", transfer(TransportFailure::kConnect, false, "HTTP_PROXY"),
       "; the proxy named by HTTP_PROXY could not be reached"},
      // The proxy answered CONNECT: it was reached, and its answer is in the error text.
      {"proxy answered", transfer(TransportFailure::kConnect, true, "HTTPS_PROXY", 0, 403), ""},
      {"refused without proxy", connect(ECONNREFUSED), kRefused},
      // Something was there, or may be: not what the hint says.
      {"network unreachable", connect(ENETUNREACH), ""},
      {"connect error unknown", connect(0), ""},
      {"refused proxy", connect(ECONNREFUSED, "https_proxy"),
       "; the proxy named by https_proxy could not be reached"},
      {"plain HTTP peer", handshake(kWrongVersion), kPlain},
      {"record length beyond any record", handshake(0x0A0000C6), kPlain},
      {"handshake refused by the peer", handshake(0x0A000410), ""},
      // Inside an http proxy's tunnel: the service spoke without TLS.
      {"plain HTTP peer through a proxy",
       handshake(kWrongVersion, TransportFailure::kTlsHandshake, "HTTPS_PROXY"), kPlain},
      {"same reason of another library", handshake(0x0580010B), ""},
      {"no TLS error in the text", handshake(0), ""},
      {"wrong version after the handshake", handshake(kWrongVersion, TransportFailure::kReceive),
       ""},
      {"issuer unknown",
       transfer(TransportFailure::kPeerVerification, true, "",
                X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY),
       kAuthority},
      {"self-signed",
       transfer(TransportFailure::kPeerVerification, true, "",
                X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT),
       kAuthority},
      {"root not trusted",
       transfer(TransportFailure::kPeerVerification, true, "",
                X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN),
       kAuthority},
      {"expired",
       transfer(TransportFailure::kPeerVerification, true, "", X509_V_ERR_CERT_HAS_EXPIRED), ""},
      {"another name", transfer(TransportFailure::kPeerVerification, true, "", X509_V_OK), ""},
      {"deadline", transfer(TransportFailure::kTimedOut, false, "HTTP_PROXY"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hintOf(c.failure), c.want) << c.name;
}

TEST(SendHint, PlainHttpToAPortThatMaySpeakTls) {
  constexpr const char* kTls =
      "; the service at 127.0.0.1:8443 closed the connection without a reply: if it speaks TLS, "
      "try https:// instead of http://";
  const auto dropped = [](TransportFailure code, const char* scheme,
                          const char* proxyVariable = "") {
    SendFailure f;
    f.facts.kind = code;
    f.hostSet = true;
    f.host = "http://127.0.0.1:8443";
    f.facts.scheme = scheme;
    f.facts.address = "127.0.0.1:8443";
    f.facts.proxyVariable = proxyVariable;
    return f;
  };
  EXPECT_EQ(hintOf(dropped(TransportFailure::kReceive, "http")), kTls);
  EXPECT_EQ(hintOf(dropped(TransportFailure::kNothingReceived, "http")), kTls);
  EXPECT_EQ(hintOf(dropped(TransportFailure::kMalformedReply, "http")), kTls);
  // Over https the peer already spoke TLS; through a proxy it was the proxy that answered.
  EXPECT_EQ(hintOf(dropped(TransportFailure::kReceive, "https")), "");
  EXPECT_EQ(hintOf(dropped(TransportFailure::kReceive, "http", "http_proxy")), "");
}

TEST(SendHint, TrustStoreVariables) {
  constexpr const char* kMissing =
      "SSL_CERT_FILE names \"/nope\", which cannot be read: No such file or directory";
  const auto untrusted = [](TransportFailure code, bool certFileSet, const char* problem) {
    SendFailure f;
    f.facts.kind = code;
    f.hostSet = true;
    f.host = "https://svc.example";
    f.facts.scheme = "https";
    f.facts.verifyResult = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
    f.facts.certFileSet = certFileSet;
    f.facts.trustProblem = problem;
    return f;
  };
  EXPECT_EQ(hintOf(untrusted(TransportFailure::kTrustFile, true, kMissing)),
            std::string("; ") + kMissing);
  EXPECT_EQ(hintOf(untrusted(TransportFailure::kPeerVerification, false, kMissing)),
            std::string("; ") + kMissing);
  // A variable already set is not suggested again.
  EXPECT_EQ(hintOf(untrusted(TransportFailure::kPeerVerification, true, "")),
            "; the file that SSL_CERT_FILE names does not hold the service's certificate "
            "authority");
  EXPECT_EQ(hintOf(untrusted(TransportFailure::kPeerVerification, false, "")),
            "; to trust the service's certificate authority, name its file in SSL_CERT_FILE");
  EXPECT_EQ(hintOf(untrusted(TransportFailure::kTrustFile, true, "")), "");
}

TEST(SendHint, TheProxysTlsNamesTheProxy) {
  const auto atProxy = [](TransportFailure code, long verifyResult, unsigned long tlsError,
                          bool certFileSet = false) {
    SendFailure f;
    f.facts.kind = code;
    f.hostSet = true;
    f.host = "https://svc.example";
    f.facts.scheme = "https";
    f.facts.address = "svc.example:443";
    f.facts.proxyVariable = "HTTPS_PROXY";
    f.facts.proxyTls = true;
    f.facts.verifyResult = verifyResult;
    f.facts.tlsError = tlsError;
    f.facts.certFileSet = certFileSet;
    return f;
  };
  const struct {
    const char* name;
    SendFailure failure;
    const char* want;
  } cases[] = {
      {"authority unknown",
       atProxy(TransportFailure::kPeerVerification, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
               0),
       "; to trust the certificate authority of the proxy named by HTTPS_PROXY, name its file in "
       "SSL_CERT_FILE"},
      {"authority not in the file",
       atProxy(TransportFailure::kPeerVerification, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, 0,
               true),
       "; the file that SSL_CERT_FILE names does not hold the certificate authority of the proxy "
       "named by HTTPS_PROXY"},
      {"expired", atProxy(TransportFailure::kPeerVerification, X509_V_ERR_CERT_HAS_EXPIRED, 0),
       "; the refused certificate is that of the proxy named by HTTPS_PROXY"},
      {"another name", atProxy(TransportFailure::kPeerVerification, X509_V_OK, 0),
       "; the refused certificate is that of the proxy named by HTTPS_PROXY"},
      {"plain HTTP proxy", atProxy(TransportFailure::kTlsHandshake, 0, 0x0A00010B),
       "; the proxy named by HTTPS_PROXY does not speak TLS: try http:// instead of https:// in "
       "its URL"},
      {"handshake refused", atProxy(TransportFailure::kTlsHandshake, 0, 0x0A000410),
       "; the TLS handshake that failed is the one with the proxy named by HTTPS_PROXY"},
  };
  for (const auto& c : cases) EXPECT_EQ(hintOf(c.failure), c.want) << c.name;
}

TEST(BaseUrlProblems, NamesBlanksAndQuotes) {
  const struct {
    std::string_view baseUrl;
    std::string want;
  } cases[] = {
      {"http://127.0.0.1:8080", ""},
      {"", ""},
      {"http://host/a b", ""},
      {" http://host", R"(TARNEL_HOST begins with a blank: " http://host")"},
      {"http://host\n", R"(TARNEL_HOST ends with a blank: "http://host\n")"},
      {"\thttp://host ", R"(TARNEL_HOST begins and ends with blanks: "\thttp://host ")"},
      {"'http://host'",
       R"(TARNEL_HOST is written in quotes, which are part of its value: "'http://host'")"},
      {"\"http://host",
       R"(TARNEL_HOST is written in quotes, which are part of its value: "\"http://host")"},
      // The password is masked wherever the value is shown.
      {" 'https://alice:s3cret@host/p' ",
       R"(TARNEL_HOST is written in quotes, which are part of its value: " 'https://alice:xxxxx@host/p' ")"},
      {"https://alice:s3cret@host ",
       R"(TARNEL_HOST ends with a blank: "https://alice:xxxxx@host ")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindBaseUrlProblems(c.baseUrl).written, c.want) << c.baseUrl;
  // Blanks around the value: a hint that reads the value as it is would mislead.
  SendFailure f;
  f.facts.scheme = "";  // no usable scheme
  f.hostSet = true;
  f.host = " http://host";
  EXPECT_EQ(hintOf(f), "");
}

TEST(BaseUrlProblems, NamesTheBaseUrlWithoutTheDataPath) {
  const struct {
    std::string_view baseUrl;
    std::string want;
  } cases[] = {
      {"http://127.0.0.1:8080", ""},
      {"http://host/api", ""},
      {"http://host/api/database", ""},
      {"http://host/api/data?x=1", ""},
      {"", ""},
      {"http://127.0.0.1:8080/api/data",
       R"(TARNEL_HOST ends in /api/data, which tarnel adds itself: it is the service's base URL, here "http://127.0.0.1:8080")"},
      {"https://host/team/api/data//",
       R"(TARNEL_HOST ends in /api/data, which tarnel adds itself: it is the service's base URL, here "https://host/team")"},
      {"https://alice:s3cret@host/api/data",
       R"(TARNEL_HOST ends in /api/data, which tarnel adds itself: it is the service's base URL, here "https://alice:xxxxx@host")"},
      {"/api/data",
       R"(TARNEL_HOST ends in /api/data, which tarnel adds itself: it is the service's base URL, here "")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindBaseUrlProblems(c.baseUrl).apiPath, c.want) << c.baseUrl;
}

TEST(BaseUrlProblems, ProposesTwoSlashesWhereTheUrlNamesNoHost) {
  const struct {
    std::string_view baseUrl;
    std::string want;
  } cases[] = {
      {"http://127.0.0.1:8080", ""},
      {"127.0.0.1:8080", ""},  // no scheme: the line's own hint says so
      {"ftp:/host", ""},
      {"http:/127.0.0.1:8080",
       R"(TARNEL_HOST names no host: two slashes go after "http:" (http://127.0.0.1:8080))"},
      {"HTTPS:///host/team",
       R"(TARNEL_HOST names no host: two slashes go after "HTTPS:" (HTTPS://host/team))"},
      {"https:host", R"(TARNEL_HOST names no host: two slashes go after "https:" (https://host))"},
      // The password stays masked in what is proposed.
      {"http:/alice:s3cret@host",
       R"(TARNEL_HOST names no host: two slashes go after "http:" (http://alice:xxxxx@host))"},
      {"http://", "TARNEL_HOST names no host: it is written http://host or http://host:port"},
      {"http://alice:s3cret@/x",
       "TARNEL_HOST names no host: it is written http://host or http://host:port"},
      // Written in quotes: that note alone.
      {"'http:/host'", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FindBaseUrlProblems(c.baseUrl).noHost, c.want) << c.baseUrl;
}

}  // namespace
}  // namespace tarnel
