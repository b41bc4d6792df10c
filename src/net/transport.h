// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/request_target.h"
#include "net/trust_store.h"

namespace tarnel {

// The HTTP library behind one seam, so that the unit tests can link scripted hops in its place;
// what to send where, and whether a reply counts, is decided above it.

using TransportClock = std::chrono::steady_clock;

TransportClock::time_point TransportNow();

enum class TransportFailure {
  kNone,  // the transfer ended, or a sink stopped it
  kResolveHost,
  kResolveProxy,
  kConnect,  // to the proxy, where there is one
  kTlsHandshake,
  kTrustFile,         // the trusted authorities could not be read
  kPeerVerification,  // the service's certificate was refused, or the proxy's
  kReceive,
  kNothingReceived,  // the connection ended without a byte of reply
  kMalformedReply,
  kTimedOut,
  kOther,
};

struct TransportError {
  TransportFailure kind = TransportFailure::kNone;
  std::string text;       // the library's own; may name the URL, never credentials
  long verifyResult = 0;  // the failed certificate check (an X509_V_ERR_ number)
  long connectCode = 0;   // the proxy's answer to CONNECT; 0 where none came
  long osErrno = 0;       // of the failed connect; 0 if none
  bool proxyTls = false;  // before an https proxy's tunnel: a TLS failure is the proxy's
};

struct Transport;
struct TransportDeleter {
  void operator()(Transport* transport) const noexcept;
};
using TransportHandle = std::unique_ptr<Transport, TransportDeleter>;

struct TransportSetup {
  // Read with the first hop that is given a trust store, which the caller checked first.
  std::optional<std::string> tlsPolicyFile;
  std::string userAgent;             // sent with every hop
  std::vector<std::string> headers;  // "Name: value" sent with every hop; "Name:" sends none
};

TransportHandle OpenTransport(const TransportSetup& setup);

// False with `err` set where the library reads `target.url` otherwise than `target`: it would
// send the request elsewhere.
bool AimTransport(Transport& transport, const RequestTarget& target, std::string* err);

struct Credentials {
  bool hasUser = false;
  std::string user;
  std::string password;
};

// To the URL of the last AimTransport.
struct HopRequest {
  std::string_view method;
  bool hasBody = false;
  std::string_view body;    // must outlive the hop
  Credentials credentials;  // for this hop's URL only
  std::string proxy;        // empty: direct; without its credentials, which error texts would show
  Credentials proxyCredentials;
  bool proxyTls = false;
  const TrustStore* trust = nullptr;     // with the first hop that speaks TLS, and kept
  std::chrono::milliseconds timeout{0};  // the whole hop, connection included
};

// Each returns false to stop the transfer.
struct HopSinks {
  std::function<bool(std::string_view line)> headerLine;
  // The status as the library read it, and the body length it frames the reply by (-1: none).
  std::function<bool(long status, long long length)> headEnd;
  std::function<bool(std::string_view piece)> bodyPiece;  // its transfer coding undone
};

struct HopResult {
  TransportError error;  // where a sink stopped the transfer, the library's error for that
  long status = 0;       // of the last reply; 0 where none
  bool http2 = false;
  bool streamEnded = false;  // HTTP/2: the service ended the reply's stream (it was not reset)
  bool closeAlert = false;   // TLS: the service's close alert arrived
};

HopResult PerformHop(Transport& transport, const HopRequest& request, const HopSinks& sinks);

// The trust store's look at the file system is the transport's too, so that the exchange reads no
// file of its own.

// Where the system keeps its trusted authorities: the first bundle file that can be read, and
// the first directory with hash links.
SystemTrustStore FindSystemTrustStore();

// "SSL_CERT_FILE names \"/x\", which cannot be read: ..."; empty where both can be. Nothing is
// waited on: a FIFO is opened without waiting for a writer.
std::string UnreadableTrustPath(const char* certFileEnv, const char* certDirEnv);

// As the library resolves a redirect's location, any scheme kept.
bool ResolveLocation(const std::string& base, const std::string& location, std::string* resolved);

// For the fuzz target that checks that the library reads what this program writes.
bool ReadLibraryView(const std::string& url, LibraryView* view);

}  // namespace tarnel
