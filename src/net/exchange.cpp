// SPDX-License-Identifier: Apache-2.0
#include "net/exchange.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "config/logger.h"
#include "config/values.h"
#include "net/environment.h"
#include "net/error_hint.h"
#include "net/http_status.h"
#include "net/proxy.h"
#include "net/reply_body.h"
#include "net/request_target.h"
#include "net/transport.h"
#include "net/trust_store.h"
#include "text/format.h"
#include "text/quote.h"
#include "text/text.h"
#include "url/url.h"
#include "version.h"

namespace tarnel {

namespace {

using Clock = TransportClock;

constexpr auto kDeadline = std::chrono::seconds(3);
// Nine redirects are followed; the tenth redirect reply fails the send.
constexpr int kMaxRedirects = 10;
// Reserve no more than this up front, whatever Content-Length claims.
constexpr long long kMaxReserve = 64LL << 20;

const long long kDeadlineSeconds = kDeadline.count();

std::string deadlineBeforeReply() {
  return Format("deadline exceeded: no reply within %lld seconds", kDeadlineSeconds);
}

std::string deadlineInBody() {
  return Format("deadline exceeded: the reply body did not arrive within %lld seconds",
                kDeadlineSeconds);
}

// One request of the exchange: the first, or one that follows a redirect.
struct Hop {
  RequestShape shape;
  std::string url;
  Url parsed;
};

// The headers of one reply's head that decide how its body is taken.
struct ReplyHead {
  std::string location;
  std::vector<std::string> contentEncodings;
  std::vector<std::string> contentLengths;
  std::vector<std::string> transferEncodings;
};

// What one hop saw of its reply, filled by the sinks as it arrives; made anew for each hop.
struct Transfer {
  long expectedStatus = 200;
  Clock::time_point deadline;
  std::string* body = nullptr;
  bool atStatusLine = true;              // the next header line is the status line of a reply
  ReplyHead head;                        // of the reply being received
  bool framedByHeaders = false;          // the final reply's head gives its body's end (HTTP/1)
  bool headersDone = false;              // the final reply's headers are complete
  bool stoppedAtHeaders = false;         // the body is not wanted (a redirect or a wrong status)
  long long length = -1;                 // the final reply's body length, as the library frames it
  std::unique_ptr<BodyDecoder> decoder;  // set when the body is wanted
  std::string readFailure;               // why the reply was refused; empty while it stands
  bool pastDeadline = false;             // the deadline passed while the body was decoded
};

// What lasts across the hops of one exchange.
struct Session {
  TransportHandle transport;
  NetworkEnvironment env;
  std::string proxyVariable;  // the variable that named the current hop's proxy; empty: direct
  bool trustConfigured = false;
  std::vector<std::string> secrets;  // passwords met so far, masked in the library's error texts
};

// Sets up the decoder for the body of the final reply, as its headers describe it; false with
// the transfer's read failure set where the body cannot be taken. `length` is the body's length
// as the library frames the reply, not as its headers claim: a Content-Length that the library
// cannot hold (above 2^63) is ignored by it, and the body then ends where the connection ends.
bool expectBody(Transfer& transfer, long long length) {
  ContentCoding coding{};
  bool chunked = false;
  const ReplyHead& head = transfer.head;
  if (!ContentLengthsAgree(head.contentLengths, &transfer.readFailure) ||
      !CheckTransferCoding(head.transferEncodings, &chunked, &transfer.readFailure) ||
      !ChooseContentCoding(head.contentEncodings, &coding, &transfer.readFailure)) {
    return false;
  }
  transfer.framedByHeaders = chunked || length >= 0;
  transfer.length = length;
  const Clock::time_point deadline = transfer.deadline;
  transfer.decoder = std::make_unique<BodyDecoder>(
      coding, BodyLimits{kMaxBodySize, [deadline] { return TransportNow() >= deadline; }});
  return true;
}

// One line of a reply's head, other than the empty line that ends it; false stops the transfer.
bool takeHeaderLine(Transfer& transfer, std::string_view line) {
  // After the final reply's head only trailers can come: they change nothing.
  if (transfer.headersDone) return true;
  if (transfer.atStatusLine) {
    transfer.atStatusLine = false;
    transfer.head = ReplyHead{};
    return true;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  ReplyHead& head = transfer.head;
  if (EqualsIgnoringCase(name, "location")) {
    head.location = value;
  } else if (EqualsIgnoringCase(name, "content-encoding")) {
    head.contentEncodings.emplace_back(value);
  } else if (EqualsIgnoringCase(name, "content-length")) {
    head.contentLengths.emplace_back(value);
  } else if (EqualsIgnoringCase(name, "transfer-encoding")) {
    head.transferEncodings.emplace_back(value);
  }
  return true;
}

// The end of a reply's head; false stops the transfer. The status is the library's own, read
// from the status line, so that no header line can pass for a status line.
bool takeHeadEnd(Transfer& transfer, long status, long long length) {
  if (transfer.headersDone) return true;
  if (status < 200) {
    transfer.atStatusLine = true;  // an interim reply ended: another one follows
    return true;
  }
  transfer.headersDone = true;
  if (status != transfer.expectedStatus) {
    transfer.stoppedAtHeaders = true;
    return false;  // stop here: neither a redirect's body nor a failure's body is read
  }
  return expectBody(transfer, length);
}

bool takeBodyPiece(Transfer& transfer, std::string_view piece) {
  if (transfer.decoder == nullptr) {
    transfer.readFailure = "a body arrived before the reply's headers ended";
    return false;
  }
  if (transfer.body->empty() && transfer.length > 0) {
    ReserveBody(transfer.body, static_cast<size_t>(std::min(transfer.length, kMaxReserve)));
  }
  if (transfer.decoder->Add(piece, transfer.body, &transfer.readFailure)) return true;
  transfer.pastDeadline = transfer.decoder->PastDeadline();
  return false;
}

// The sinks of one hop, filling `transfer`. Running out of memory refuses the reply.
HopSinks sinksFor(Transfer& transfer) {
  const auto guarded = [&transfer](auto take) {
    try {
      return take();
    } catch (const std::bad_alloc&) {
      transfer.readFailure = "out of memory";
      return false;
    }
  };
  return HopSinks{
      [&transfer, guarded](std::string_view line) {
        return guarded([&] { return takeHeaderLine(transfer, line); });
      },
      [&transfer, guarded](long status, long long length) {
        return guarded([&] { return takeHeadEnd(transfer, status, length); });
      },
      [&transfer, guarded](std::string_view piece) {
        return guarded([&] { return takeBodyPiece(transfer, piece); });
      },
  };
}

std::string describe(const Hop& hop) {
  return hop.shape.method + " \"" + RedactUrl(hop.url) + "\"";
}

void rememberSecret(Session& session, const std::string& secret) {
  if (!secret.empty()) session.secrets.push_back(secret);
}

// The credentials that `url` names, if any.
Credentials credentialsOf(const Url& url) {
  Credentials credentials;
  credentials.hasUser = url.hasUser;
  if (url.hasUser) {
    credentials.user = url.user;
    credentials.password = url.password;
  }
  return credentials;
}

// Names the proxy, or none, with its credentials apart from its address: the library then reads
// no proxy variable, and none of its error texts that name the address shows them.
void setProxy(Session& session, const std::string& proxy, HopRequest* request) {
  std::optional<Url> parsed = ParseUrl(proxy);
  request->proxy = proxy;
  request->proxyTls = parsed && parsed->scheme == "https";
  if (parsed && parsed->hasUser) {
    rememberSecret(session, parsed->password);
    request->proxyCredentials = credentialsOf(*parsed);
    parsed->hasUser = false;
    parsed->hasPassword = false;
    request->proxy = UrlString(*parsed);
  }
}

// Chooses where certificates are verified from, once, for the exchange's first hop that speaks
// TLS (to the service or to an https proxy); false with `reason` set where a path that the
// variables name would hold the TLS library up.
bool chooseTrust(Session& session, HopRequest* request, TrustStore* trust, std::string* reason) {
  const NetworkEnvironment& env = session.env;
  const char* certFile = env.certFile ? env.certFile->c_str() : nullptr;
  const char* certDir = env.certDir ? env.certDir->c_str() : nullptr;
  *reason = BlockingTrustPath(certFile, certDir);
  if (!reason->empty()) return false;
  *trust = ChooseTrustStore(certFile, certDir, FindSystemTrustStore());
  request->trust = trust;
  session.trustConfigured = true;
  return true;
}

// Aims the transport at one hop and fills its request: its credentials, its proxy, its method
// and body. `trust` receives where certificates are verified from, on the first hop with TLS.
bool aimAt(Session& session, const Hop& hop, const std::string& body, HopRequest* request,
           TrustStore* trust, std::string* reason) {
  const Url& url = hop.parsed;
  RequestTarget target;
  if (!MakeRequestTarget(url, &target, reason)) return false;
  if (!AimTransport(*session.transport, target, reason)) return false;
  // Credentials go only to the URL that names them: set from this URL, or cleared.
  if (url.hasPassword) rememberSecret(session, url.password);
  request->credentials = credentialsOf(url);
  // Decided once, here, on the host that the library was just seen to read; what a failure's
  // hint names is this choice.
  std::string proxy;
  session.proxyVariable.clear();
  const ProxyEnvironment& proxies = session.env.proxies;
  if (!ProxyForUrl(proxies, target.scheme, target.host, target.port, &proxy, reason)) return false;
  if (!proxy.empty()) session.proxyVariable = ProxyVariable(proxies, target.scheme);
  setProxy(session, proxy, request);
  if ((url.scheme == "https" || request->proxyTls) && !session.trustConfigured &&
      !chooseTrust(session, request, trust, reason)) {
    return false;
  }

  request->method = hop.shape.method;
  request->hasBody = hop.shape.hasBody;
  if (hop.shape.hasBody) request->body = body;
  return true;
}

// The hop that a redirect reply leads to: its location resolved against the URL just requested.
bool followLocation(const std::string& location, const Hop& from, long status, Hop* next,
                    std::string* reason) {
  if (location.starts_with('#')) {
    // Only the fragment changes: the same URL again (the fragment is never sent).
    next->url = from.url.substr(0, from.url.find('#')) + location;
  } else if (!ResolveLocation(from.url, location, &next->url)) {
    *reason = Format("the redirect location \"%s\" cannot be used", RedactUrl(location).c_str());
    return false;
  }
  const std::optional<Url> parsed = ParseUrl(next->url);
  if (!parsed) {
    *reason = Format("the redirect location \"%s\" cannot be used", RedactUrl(location).c_str());
    return false;
  }
  next->parsed = *parsed;
  next->shape = AfterRedirect(status, from.shape);
  // What was asked over https is not sent again, nor its answer fetched, in clear.
  if (from.parsed.scheme == "https" && parsed->scheme == "http") {
    *reason = Format("the redirect to \"%s\" is refused: it leaves https for http",
                     RedactUrl(next->url).c_str());
    return false;
  }
  return true;
}

// What to tell the user next about a request that could not be sent; `error` is the transfer's,
// none where none ran.
std::string hintFor(const Session& session, const ExchangeRequest& request, const Hop& hop,
                    const TransportError& error) {
  SendFailure failure;
  failure.code = error.kind;
  failure.unsupportedScheme = hop.parsed.scheme != "http" && hop.parsed.scheme != "https";
  failure.hostSet = request.baseUrl != DefaultString("TARNEL_HOST");
  failure.host = request.baseUrl;
  if (error.kind != TransportFailure::kNone) {
    failure.verifyResult = error.verifyResult;
    failure.connectCode = error.connectCode;
    failure.osErrno = error.osErrno;
    failure.tlsError = TlsErrorInText(error.text);
  }
  const Url& url = hop.parsed;
  failure.address =
      url.host + ":" + (url.port.empty() ? (url.scheme == "https" ? "443" : "80") : url.port);
  failure.proxyVariable = session.proxyVariable;
  failure.proxyTls = error.proxyTls;
  failure.scheme = url.scheme;
  const NetworkEnvironment& env = session.env;
  failure.certFileSet = env.certFile && !env.certFile->empty();
  if (error.kind == TransportFailure::kTrustFile ||
      error.kind == TransportFailure::kPeerVerification) {
    failure.trustProblem = UnreadableTrustPath(env.certFile ? env.certFile->c_str() : nullptr,
                                               env.certDir ? env.certDir->c_str() : nullptr);
  }
  return SendFailureHint(failure);
}

// The two kinds of failure line: nothing came back (sending), or a reply was refused (reading).
std::string sendError(const Hop& hop, const std::string& reason, const std::string& hint = "") {
  return "Failed making api request: " + describe(hop) + ": " + reason + hint;
}

std::string readError(const Hop& hop, const std::string& reason) {
  return "Failed to make api request: " + describe(hop) + ": " + reason;
}

// The transport, set up for the exchange's first hop; false where it cannot be.
bool setUp(Session& session, const Url& firstUrl) {
  TransportSetup setup;
  setup.plainFirst = firstUrl.scheme == "http";
  setup.userAgent = std::string("tarnel/") + Version;
  // No "Expect: 100-continue" round trip before large bodies.
  setup.headers = {"Content-Type: application/json", "Expect:", "Accept-Encoding: gzip"};
  session.transport = OpenTransport(setup);
  if (!session.transport) return false;
  session.env = ReadNetworkEnvironment();
  return true;
}

// What a hop leaves for the hop loop and the judging of the final reply.
struct HopOutcome {
  HopResult result;
  Transfer transfer;
};

// Sends one hop's request and takes its reply's head, and its body where it is the one wanted;
// false with `*line` set to the failure line where the hop failed.
bool runHop(Session& session, const ExchangeRequest& request, const Hop& hop,
            Clock::time_point deadline, std::string* body, HopOutcome* outcome, std::string* line) {
  std::string reason;
  HopRequest hopRequest;
  TrustStore trust;
  if (!aimAt(session, hop, request.body, &hopRequest, &trust, &reason)) {
    *line = sendError(hop, reason, hintFor(session, request, hop, TransportError{}));
    return false;
  }
  // The deadline covers every hop: each gets what is left of it.
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TransportNow());
  if (remaining.count() <= 0) {
    *line = sendError(hop, deadlineBeforeReply());
    return false;
  }
  hopRequest.timeout = remaining;

  *outcome = HopOutcome{};
  Transfer& transfer = outcome->transfer;
  transfer.expectedStatus = request.expectedStatus;
  transfer.deadline = deadline;
  transfer.body = body;
  body->clear();
  outcome->result = PerformHop(*session.transport, hopRequest, sinksFor(transfer));
  const TransportError& error = outcome->result.error;

  if (!transfer.readFailure.empty()) {
    *line = !transfer.headersDone
                ? sendError(hop, transfer.readFailure)
                : readError(hop, transfer.pastDeadline ? deadlineInBody() : transfer.readFailure);
    return false;
  }
  if (error.kind != TransportFailure::kNone && !transfer.stoppedAtHeaders) {
    const bool timedOut = error.kind == TransportFailure::kTimedOut;
    reason = MaskSecrets(error.text, session.secrets);
    *line = !transfer.headersDone ? sendError(hop, timedOut ? deadlineBeforeReply() : reason,
                                              hintFor(session, request, hop, error))
                                  : readError(hop, timedOut ? deadlineInBody() : reason);
    return false;
  }
  return true;
}

// Whether a hop's reply sends the exchange on to another URL.
bool leadsOn(const HopOutcome& outcome) {
  return IsFollowedRedirect(outcome.result.status) && !outcome.transfer.head.location.empty();
}

// Whether the final reply counts: the expected status, and a body that is whole; false with
// `*line` set to the failure line where it does not.
bool judgeReply(const ExchangeRequest& request, const Hop& hop, const HopOutcome& outcome,
                long* unexpectedStatus, std::string* line) {
  const Transfer& transfer = outcome.transfer;
  const HopResult& result = outcome.result;
  const long status = result.status;
  if (status != request.expectedStatus) {
    *unexpectedStatus = status;
    *line = Format("Failure response code from backend (%s): %ld %s",
                   RedactUrl(request.baseUrl).c_str(), status, StatusText(status));
    return false;
  }
  std::string reason;
  if (transfer.decoder == nullptr) {
    *line = readError(hop, "the reply has no body");
    return false;
  }
  if (!transfer.decoder->Finish(&reason)) {
    *line = readError(hop, reason);
    return false;
  }
  BodyFraming framing;
  framing.http2 = result.http2;
  framing.streamEnded = result.streamEnded;
  framing.framedByHeaders = transfer.framedByHeaders;
  framing.tls = hop.parsed.scheme == "https";
  framing.closeAlert = result.closeAlert;
  if (!BodyEndReached(framing, &reason)) {
    *line = readError(hop, reason);
    return false;
  }
  return true;
}

// The exchange under the deadline of `ctx`; true with `*body` whole, or false with `*line` set
// to the failure line.
bool exchange(const Context& ctx, const ExchangeRequest& request, std::string* body,
              long* unexpectedStatus, std::string* line) {
  const Clock::time_point deadline = *ContextDeadline(ctx);
  const std::optional<Url> firstUrl = ParseUrl(request.url);
  if (!firstUrl) {
    *line = "Failed to create new http request.";
    return false;
  }
  Hop hop{{request.method, request.hasBody}, request.url, *firstUrl};

  // Scheme, host and path only: no user information. Without an authority, though, the path
  // may hold what the user meant as credentials ("http:/user:password@host").
  std::string shownUrl = firstUrl->scheme + "://" + HostWithPort(*firstUrl) + firstUrl->path;
  if (!firstUrl->hasUser && firstUrl->host.empty() && firstUrl->port.empty()) {
    shownUrl = RedactUrl(shownUrl);
  }
  shownUrl = PrintableText(MaskSecrets(shownUrl, DelimitedPasswordTexts(request.baseUrl)));
  LogDebug(ctx, Format("Making request %s (body size %zu bytes)", shownUrl.c_str(),
                       request.hasBody ? request.body.size() : 0));

  Session session;
  if (!setUp(session, *firstUrl)) {
    *line = "Failed to create new http request.";
    return false;
  }
  HopOutcome outcome;
  for (int redirects = 0;; ++redirects) {
    if (!runHop(session, request, hop, deadline, body, &outcome, line)) return false;
    if (!leadsOn(outcome)) break;
    if (redirects + 1 >= kMaxRedirects) {
      *line = sendError(hop, Format("stopped after %d redirects", kMaxRedirects));
      return false;
    }
    Hop next;
    std::string reason;
    if (!followLocation(outcome.transfer.head.location, hop, outcome.result.status, &next,
                        &reason)) {
      *line = sendError(hop, reason);
      return false;
    }
    hop = std::move(next);
  }
  if (!judgeReply(request, hop, outcome, unexpectedStatus, line)) return false;
  LogDebug(ctx, Format("Received response (body size %zu bytes)", body->size()));
  return true;
}

}  // namespace

bool RunExchange(const Context& ctx, const ExchangeRequest& request, std::string* body,
                 ExchangeFailure* failure) {
  const DeadlineContext child = WithDeadline(ctx, TransportNow() + kDeadline);
  std::string line;
  const bool whole = exchange(child.ctx, request, body, &failure->unexpectedStatus, &line);
  ReleaseDeadline(child);
  if (whole) return true;
  // Parts of the line come from the service or the libraries: no control byte reaches the
  // terminal. A base URL whose password the parse read as its path, query or fragment has it in
  // every URL joined to it.
  line = MaskSecrets(line, DelimitedPasswordTexts(request.baseUrl));
  failure->line = PrintableText(MaskSecrets(line, request.hiddenTexts));
  return false;
}

}  // namespace tarnel
