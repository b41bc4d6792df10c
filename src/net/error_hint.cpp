// SPDX-License-Identifier: Apache-2.0
#include "net/error_hint.h"

#include <openssl/err.h>
#include <openssl/sslerr.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>

#include "text/quote.h"
#include "text/text.h"
#include "url/url.h"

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

// The peer's first bytes are not a TLS record: it speaks something else on that port, most
// likely plain HTTP.
bool notTlsPeer(unsigned long tlsError) {
  if (ERR_GET_LIB(tlsError) != ERR_LIB_SSL) return false;
  switch (ERR_GET_REASON(tlsError)) {
    case SSL_R_WRONG_VERSION_NUMBER:    // a record header with a version that is not 3.x
    case SSL_R_PACKET_LENGTH_TOO_LONG:  // one that looks like 3.x, with a length beyond any record
      return true;
    default:
      return false;
  }
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isQuote(char c) { return c == '"' || c == '\''; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

unsigned long TlsErrorInText(std::string_view text) {
  constexpr std::string_view kMark = "error:";
  constexpr std::size_t kDigits = 8;
  for (std::size_t at = text.find(kMark); at != std::string_view::npos;
       at = text.find(kMark, at + 1)) {
    const std::string_view rest = text.substr(at + kMark.size());
    if (rest.size() <= kDigits || rest[kDigits] != ':') continue;
    unsigned long code = 0;
    std::size_t i = 0;
    for (; i < kDigits && hexDigit(rest[i]) >= 0; ++i) {
      code = code * 16 + static_cast<unsigned long>(hexDigit(rest[i]));
    }
    if (i == kDigits) return code;
  }
  return 0;
}

std::string BaseUrlProblem(std::string_view baseUrl) {
  std::string_view inner = baseUrl;
  while (!inner.empty() && isBlank(inner.front())) inner.remove_prefix(1);
  const std::size_t leading = baseUrl.size() - inner.size();
  while (!inner.empty() && isBlank(inner.back())) inner.remove_suffix(1);
  const std::size_t trailing = baseUrl.size() - leading - inner.size();
  const bool quoted = !inner.empty() && (isQuote(inner.front()) || isQuote(inner.back()));
  if (leading == 0 && trailing == 0 && !quoted) return "";

  std::string problem = "TARNEL_HOST ";
  if (quoted) {
    problem += "is written in quotes, which are part of its value";
  } else if (leading > 0 && trailing > 0) {
    problem += "begins and ends with blanks";
  } else {
    problem += leading > 0 ? "begins with a blank" : "ends with a blank";
  }
  // The password masked as in every URL shown: in the value without its blanks and quotes.
  std::string_view url = inner;
  if (quoted && isQuote(url.front())) url.remove_prefix(1);
  if (quoted && !url.empty() && isQuote(url.back())) url.remove_suffix(1);
  const auto start = static_cast<std::size_t>(url.data() - baseUrl.data());
  const std::string shown = std::string(baseUrl.substr(0, start)) + RedactUrl(url) +
                            std::string(baseUrl.substr(start + url.size()));
  return problem + ": " + QuoteValue(shown);
}

std::string ApiPathProblem(std::string_view baseUrl) {
  constexpr std::string_view kDataPath = "/api/data";
  std::string_view base = baseUrl;
  while (base.ends_with('/')) base.remove_suffix(1);
  if (!base.ends_with(kDataPath)) return "";
  base.remove_suffix(kDataPath.size());
  return "TARNEL_HOST ends in " + std::string(kDataPath) +
         ", which tarnel adds itself: it is the service's base URL, here " +
         QuoteValue(RedactUrl(base));
}

std::string SendFailureHint(const SendFailure& failure) {
  // Blanks or quotes around the base URL are named in a note of their own: a hint that reads
  // the value as it is would mislead.
  if (!BaseUrlProblem(failure.host).empty()) return "";
  if (failure.unsupportedScheme && failure.hostSet &&
      !StartsWithIgnoringCase(failure.host, "http://") &&
      !StartsWithIgnoringCase(failure.host, "https://")) {
    return "; TARNEL_HOST must begin with http:// or https://";
  }
  switch (failure.code) {
    case TransportFailure::kResolveHost:
      if (failure.hostSet) break;
      return "; the built-in address is a placeholder: set TARNEL_HOST to the service's URL";
    case TransportFailure::kResolveProxy:
    case TransportFailure::kConnect:
      // With a proxy, the connection is made to the proxy; a CONNECT answer means it was made.
      if (!failure.proxyVariable.empty()) {
        if (failure.connectCode != 0) break;
        return "; the proxy named by " + failure.proxyVariable + " could not be reached";
      }
      if (failure.code != TransportFailure::kConnect || failure.osErrno != ECONNREFUSED) break;
      return "; nothing listens at " + failure.address +
             ": check that the service runs, or TARNEL_HOST";
    case TransportFailure::kTlsHandshake:
      if (failure.proxyTls) {
        const std::string proxy = "the proxy named by " + failure.proxyVariable;
        if (notTlsPeer(failure.tlsError)) {
          return "; " + proxy + " does not speak TLS: try http:// instead of https:// in its URL";
        }
        return "; the TLS handshake that failed is the one with " + proxy;
      }
      if (!notTlsPeer(failure.tlsError)) break;
      return "; the service at " + failure.address +
             " does not speak TLS: try http:// instead of https://";
    case TransportFailure::kTrustFile:
      if (failure.trustProblem.empty()) break;
      return "; " + failure.trustProblem;
    case TransportFailure::kPeerVerification: {
      const bool unknown = unknownAuthority(failure.verifyResult);
      if (unknown && !failure.trustProblem.empty()) return "; " + failure.trustProblem;
      const std::string proxy = "the proxy named by " + failure.proxyVariable;
      if (!unknown) {
        if (!failure.proxyTls) break;
        return "; the refused certificate is that of " + proxy;
      }
      const std::string authority = failure.proxyTls ? "the certificate authority of " + proxy
                                                     : "the service's certificate authority";
      // A variable already set is not suggested again.
      if (failure.certFileSet) {
        return "; the file that SSL_CERT_FILE names does not hold " + authority;
      }
      return "; to trust " + authority + ", name its file in SSL_CERT_FILE";
    }
    case TransportFailure::kReceive:
    case TransportFailure::kNothingReceived:
    case TransportFailure::kMalformedReply:
      // A port that speaks TLS drops a request in plain HTTP without an answer.
      if (failure.scheme != "http" || !failure.proxyVariable.empty()) break;
      return "; the service at " + failure.address +
             " closed the connection without a reply: if it speaks TLS, try https:// instead of "
             "http://";
    default:
      break;
  }
  return "";
}

}  // namespace tarnel
