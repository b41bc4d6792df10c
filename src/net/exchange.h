// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "net/environment.h"
#include "net/hop_url.h"
#include "net/transport.h"
#include "url/url.h"

namespace tarnel {

struct ExchangeRequest {
  std::string method;  // "GET" or "POST"
  HopUrl url;
  std::string body;  // sent when hasBody
  bool hasBody = false;
  long expectedStatus = 200;
};

enum class ExchangeStep {
  kCreate,  // the request could not be set up
  kSend,    // no reply came that could be taken
  kRead,    // the reply came, its body could not be taken
  kStatus,  // the reply's status is not the one expected
};

// What the hint on what to do next is chosen by.
struct SendFacts {
  HopFailureKind kind = HopFailureKind::kNone;  // kNone: refused before it was sent
  long verifyResult = 0;       // the failed certificate check (an X509_V_ERR_ number)
  long connectCode = 0;        // the proxy's answer to CONNECT; 0 where none came
  long osErrno = 0;            // of the failed connect; 0 where none
  unsigned long tlsError = 0;  // the TLS library's error code that ended the hop; 0: none
  bool proxyTls = false;       // the failed TLS session is the one with the proxy
  std::string scheme;          // of the hop's URL
  std::string address;         // "host:port" that the hop went to
  std::string proxyVariable;   // the variable that named the hop's proxy; empty: direct
  bool certFileSet = false;    // SSL_CERT_FILE names a file
  std::string trustProblem;    // what is wrong with SSL_CERT_FILE or SSL_CERT_DIR, if anything
};

struct ExchangeFailure {
  ExchangeStep step = ExchangeStep::kCreate;
  std::string method;    // of the hop that failed
  std::string shownUrl;  // its URL, the password masked
  std::string reason;    // with the passwords met masked; kStatus: the status's reason phrase
  long status = 0;       // kStatus: the reply's status
  std::optional<SendFacts> sendFacts;
};

// Told the deadline and the failure that the run ends with should the deadline pass from then on:
// first as the exchange begins, then each time that changes (the next hop of a redirect, a body
// awaited), so that a watch can end the run at the deadline wherever it is held.
using DeadlineSteps =
    std::function<void(TransportClock::time_point deadline, const ExchangeFailure& atDeadline)>;

// How long an exchange, and each step before it that could be held, may take.
constexpr std::chrono::seconds kExchangeDeadline{3};

// Under a deadline 3 seconds from now.
bool RunExchange(const ExchangeRequest& request, const NetworkEnvironment& network,
                 std::string* body, ExchangeFailure* failure, const DeadlineSteps& steps = {});

}  // namespace tarnel
