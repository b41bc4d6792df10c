// SPDX-License-Identifier: Apache-2.0
#include "cli/hints.h"

#include <openssl/err.h>
#include <openssl/sslerr.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <optional>

#include "text/format.h"
#include "text/quote.h"
#include "text/text.h"
#include "url/masking.h"
#include "url/url.h"

namespace tarnel {

namespace {

// The chain ends at an authority that the trust store does not hold.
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

// The peer's first bytes are no TLS record: most likely it speaks plain HTTP on that port.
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

std::string writtenProblem(std::string_view baseUrl) {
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
  // The password is masked in the URL inside the blanks and quotes, as in every URL shown.
  std::string_view url = inner;
  if (quoted && isQuote(url.front())) url.remove_prefix(1);
  if (quoted && !url.empty() && isQuote(url.back())) url.remove_suffix(1);
  const auto start = static_cast<std::size_t>(url.data() - baseUrl.data());
  const std::string shown = std::string(baseUrl.substr(0, start)) + RedactUrl(url) +
                            std::string(baseUrl.substr(start + url.size()));
  return problem + ": " + QuoteValue(shown);
}

std::string apiPathProblem(std::string_view baseUrl) {
  constexpr std::string_view kDataPath = "/api/data";
  std::string_view base = baseUrl;
  while (base.ends_with('/')) base.remove_suffix(1);
  if (!base.ends_with(kDataPath)) return "";
  base.remove_suffix(kDataPath.size());
  return "TARNEL_HOST ends in " + std::string(kDataPath) +
         ", which tarnel adds itself: it is the service's base URL, here " +
         QuoteValue(RedactUrl(base));
}

// One slash, or three, where a URL has two: the same text with two slashes, where that names a
// host, is proposed with its password masked.
std::string noHostProblem(std::string_view baseUrl) {
  const std::optional<Url> url = ParseUrl(baseUrl);
  if (!url || (url->scheme != "http" && url->scheme != "https") || !url->host.empty()) return "";
  const std::string_view scheme = baseUrl.substr(0, url->scheme.size());
  std::string_view rest = baseUrl.substr(scheme.size() + 1);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  const std::string fixed = std::string(scheme) + "://" + std::string(rest);
  const std::optional<Url> fixedUrl = ParseUrl(fixed);
  std::string note = "TARNEL_HOST names no host";
  if (!fixedUrl || fixedUrl->host.empty()) {
    return note + ": it is written " + std::string(scheme) + "://host or " + std::string(scheme) +
           "://host:port";
  }
  return note + ": two slashes go after \"" + std::string(scheme) + ":\" (" +
         PrintableText(RedactUrl(fixed, fixedUrl)) + ")";
}

std::string sendHint(const SendFacts& facts, const ServiceBase& base) {
  const bool hostSet = !base.builtIn;
  if (facts.scheme != "http" && facts.scheme != "https" && hostSet &&
      !StartsWithIgnoringCase(base.url, "http://") &&
      !StartsWithIgnoringCase(base.url, "https://")) {
    return "; TARNEL_HOST must begin with http:// or https://";
  }
  const std::string proxy = "the proxy named by " + facts.proxyVariable;
  switch (facts.kind) {
    case TransportFailure::kResolveHost:
      if (hostSet) break;
      return "; the built-in address is a placeholder: set TARNEL_HOST to the service's URL";
    case TransportFailure::kResolveProxy:
    case TransportFailure::kConnect:
      // Through a proxy the connection is the proxy's; a CONNECT answer means it was made.
      if (!facts.proxyVariable.empty()) {
        if (facts.connectCode != 0) break;
        return "; " + proxy + " could not be reached";
      }
      if (facts.kind != TransportFailure::kConnect || facts.osErrno != ECONNREFUSED) break;
      return "; nothing listens at " + facts.address +
             ": check that the service runs, or TARNEL_HOST";
    case TransportFailure::kTlsHandshake:
      if (facts.proxyTls) {
        if (notTlsPeer(facts.tlsError)) {
          return "; " + proxy + " does not speak TLS: try http:// instead of https:// in its URL";
        }
        return "; the TLS handshake that failed is the one with " + proxy;
      }
      if (!notTlsPeer(facts.tlsError)) break;
      return "; the service at " + facts.address +
             " does not speak TLS: try http:// instead of https://";
    case TransportFailure::kTrustFile:
      if (facts.trustProblem.empty()) break;
      return "; " + facts.trustProblem;
    case TransportFailure::kPeerVerification: {
      const bool unknown = unknownAuthority(facts.verifyResult);
      if (unknown && !facts.trustProblem.empty()) return "; " + facts.trustProblem;
      if (!unknown) {
        if (!facts.proxyTls) break;
        return "; the refused certificate is that of " + proxy;
      }
      const std::string authority = facts.proxyTls ? "the certificate authority of " + proxy
                                                   : "the service's certificate authority";
      // A variable already set is not suggested again.
      if (facts.certFileSet)
        return "; the file that SSL_CERT_FILE names does not hold " + authority;
      return "; to trust " + authority + ", name its file in SSL_CERT_FILE";
    }
    case TransportFailure::kReceive:
    case TransportFailure::kNothingReceived:
    case TransportFailure::kMalformedReply:
      // A port that speaks TLS drops a plain HTTP request without an answer.
      if (facts.scheme != "http" || !facts.proxyVariable.empty()) break;
      return "; the service at " + facts.address +
             " closed the connection without a reply: if it speaks TLS, try https:// instead of "
             "http://";
    default:
      break;
  }
  return "";
}

}  // namespace

BaseUrlProblems FindBaseUrlProblems(std::string_view baseUrl) {
  BaseUrlProblems problems{writtenProblem(baseUrl), apiPathProblem(baseUrl), ""};
  // Blanks or quotes make any other reading of the value a guess.
  if (problems.written.empty()) problems.noHost = noHostProblem(baseUrl);
  return problems;
}

std::string ExchangeFailureLine(const ExchangeFailure& failure, const ServiceBase& base,
                                const BaseUrlProblems& problems,
                                const std::vector<std::string>& hiddenTexts) {
  const std::string hop = failure.method + " \"" + failure.shownUrl + "\": " + failure.reason;
  std::string line;
  switch (failure.step) {
    case ExchangeStep::kCreate:
      line = "Failed to create new http request.";
      break;
    case ExchangeStep::kSend:
      line = "Failed making api request: " + hop;
      // A hint that read a value written with blanks or quotes as it is would mislead.
      if (failure.sendFacts && problems.written.empty()) {
        line += sendHint(*failure.sendFacts, base);
      }
      break;
    case ExchangeStep::kRead:
      line = "Failed to make api request: " + hop;
      break;
    case ExchangeStep::kStatus:
      line = Format("Failure response code from backend (%s): %ld %s", base.shown.c_str(),
                    failure.status, failure.reason.c_str());
      break;
  }
  return PrintableText(MaskSecrets(MaskSecrets(line, base.passwordTexts), hiddenTexts));
}

}  // namespace tarnel
