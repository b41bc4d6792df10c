// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/request_target.h"
#include "net/trust_store.h"

namespace tarnel {

// The HTTP library, behind one seam: these functions are every way the exchange (exchange.cpp)
// reaches the network. transport_curl.cpp defines them with the HTTP library; the unit tests
// link a definition that plays scripted hops instead (tests/unit/transport_scripted.cpp). What
// to send, where, and whether a reply counts is decided above the seam, not here.

using TransportClock = std::chrono::steady_clock;

// The time that the deadline is measured in: the system's steady clock, or a test's script's.
TransportClock::time_point TransportNow();

// Why a transfer failed, as far as choosing what to tell the user needs to know.
enum class TransportFailure {
  kNone,              // no failure: the transfer ended, or a sink stopped it (see PerformHop)
  kResolveHost,       // the host's name could not be resolved
  kResolveProxy,      // the proxy's name could not be resolved
  kConnect,           // no connection could be made (to the proxy, where there is one)
  kTlsHandshake,      // the TLS handshake failed
  kTrustFile,         // the trusted authorities could not be read
  kPeerVerification,  // the peer's certificate was refused (the service's, or the proxy's)
  kReceive,           // receiving failed
  kNothingReceived,   // the connection ended without a byte of reply
  kMalformedReply,    // what came back is not an HTTP reply
  kTimedOut,          // the hop's time ran out
  kOther,
};

struct TransportError {
  TransportFailure kind = TransportFailure::kNone;
  std::string text;       // the library's own description; may name the URL, never credentials
  long verifyResult = 0;  // the failed TLS session's certificate check (an X509_V_ERR_ number)
  long connectCode = 0;   // the proxy's answer to CONNECT; 0 where none came
  long osErrno = 0;       // the system's error number of the failed connect; 0 if none
  // The failure came through an https proxy before it opened a tunnel: a TLS failure is then of
  // the session with the proxy, not with the service.
  bool proxyTls = false;
};

// The library's state for one exchange: settings, connections, the URL it is aimed at. Defined
// by each implementation of the seam.
struct Transport;
struct TransportDeleter {
  void operator()(Transport* transport) const noexcept;
};
using TransportHandle = std::unique_ptr<Transport, TransportDeleter>;

struct TransportSetup {
  bool plainFirst = false;           // the first hop is plain http: TLS set-up may wait
  std::string userAgent;             // sent with every hop
  std::vector<std::string> headers;  // "Name: value" sent with every hop; "Name:" sends none
};

// The library set up for an exchange; null where it cannot be.
TransportHandle OpenTransport(const TransportSetup& setup);

// Hands `target.url` to the library as the next hop's URL and reads back how the library
// understood it. False with `err` set where the library refuses the URL or reads other parts
// than `target` holds (SameTarget): then nothing may be sent.
bool AimTransport(Transport& transport, const RequestTarget& target, std::string* err);

// Basic credentials; none where hasUser is false.
struct Credentials {
  bool hasUser = false;
  std::string user;
  std::string password;
};

// One request, to the URL of the last AimTransport.
struct HopRequest {
  std::string_view method;
  bool hasBody = false;
  std::string_view body;    // sent when hasBody; must outlive the hop
  Credentials credentials;  // sent to this hop's URL only
  // The proxy's address without credentials, or empty for a direct connection; its
  // credentials apart, so that no error text that names the address shows them.
  std::string proxy;
  Credentials proxyCredentials;
  bool proxyTls = false;  // the proxy is an https:// one: reached over TLS
  // Where the certificates of the service and of an https proxy are verified from; given once,
  // with the exchange's first hop that speaks TLS (the TLS configuration is loaded then), and
  // kept for the hops after it.
  const TrustStore* trust = nullptr;
  std::chrono::milliseconds timeout{0};  // the whole hop, connection included
};

// Where a hop's reply goes as it arrives. Each returns false to stop the transfer there.
struct HopSinks {
  // A line of a reply's head as received, its line end included: the status line of each reply
  // (interim ones too), its header lines, and the trailers after a body.
  std::function<bool(std::string_view line)> headerLine;
  // The empty line that ends a head (or the trailers), with the status of the reply as the
  // library read it from the status line, and the body length that the library holds the reply
  // to (-1: none, the body ends with the chunks, the stream or the connection).
  std::function<bool(long status, long long length)> headEnd;
  // A piece of the body, as the library undid its transfer coding.
  std::function<bool(std::string_view piece)> bodyPiece;
};

// How a hop ended.
struct HopResult {
  // kNone where the transfer ended without error. Where a sink stopped it, the library's error
  // for that (the caller knows why it stopped).
  TransportError error;
  long status = 0;           // of the last reply received; 0 where none
  bool http2 = false;        // the reply came over HTTP/2
  bool streamEnded = false;  // HTTP/2: the service ended the reply's stream (it was not reset)
  bool closeAlert = false;   // TLS: the service's close alert arrived during the hop
};

// Sends the request and feeds the reply to `sinks`, within `request.timeout`.
HopResult PerformHop(Transport& transport, const HopRequest& request, const HopSinks& sinks);

// `location` resolved against `base` as the library resolves a redirect's location (any scheme
// kept); false where it cannot be.
bool ResolveLocation(const std::string& base, const std::string& location, std::string* resolved);

// Hands `url` to a fresh URL handle of the library and fills `view` with the parts the library
// read; false where the library refuses the URL. For checking the library's reading (fuzzing).
bool ReadLibraryView(const std::string& url, LibraryView* view);

}  // namespace tarnel
