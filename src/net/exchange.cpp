// SPDX-License-Identifier: Apache-2.0
#include "net/exchange.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "config/version.h"
#include "net/http_status.h"
#include "net/proxy.h"
#include "net/reply_body.h"
#include "net/request_target.h"
#include "net/status_line.h"
#include "net/transport.h"
#include "net/trust_store.h"
#include "text/format.h"
#include "text/quote.h"
#include "text/text.h"
#include "url/masking.h"
#include "url/url.h"

namespace tarnel {

namespace {

using Clock = TransportClock;

constexpr auto kDeadline = kExchangeDeadline;
// Nine redirects are followed; the tenth fails the send.
constexpr int kMaxRedirects = 10;
// A Content-Length can claim anything: no more than this is reserved up front.
constexpr long long kMaxReserve = 64LL << 20;

const long long kDeadlineSeconds = kDeadline.count();

std::string deadlineBeforeReply() {
  return Format("deadline exceeded: no reply within %lld seconds", kDeadlineSeconds);
}

std::string deadlineInBody() {
  return Format("deadline exceeded: the reply body did not arrive within %lld seconds",
                kDeadlineSeconds);
}

struct Hop {
  RequestShape shape;
  HopUrl url;
};

struct ReplyHead {
  std::string location;
  std::vector<std::string> contentEncodings;
  std::vector<std::string> contentLengths;
  std::vector<std::string> transferEncodings;
  std::string lastName;  // of the field the previous line held, which a folded line continues
};

struct IncomingReply {
  long expectedStatus = 200;
  Clock::time_point deadline;
  std::string* body = nullptr;
  bool atStatusLine = true;              // the next header line is a reply's status line
  long lineStatus = -1;                  // the status its status line gives
  ReplyHead head;                        // of the reply being received
  bool framedByHeaders = false;          // HTTP/1: the final head gives the body's end
  bool headersDone = false;              // the final reply's head is complete
  bool stoppedAtHeaders = false;         // its body is not wanted: a redirect or a wrong status
  long long length = -1;                 // the body's length as the library frames it
  long long received = 0;                // bytes of the body as they arrived, before decoding
  std::unique_ptr<BodyDecoder> decoder;  // set where the body is wanted
  std::string readFailure;               // why the reply was refused; empty while it stands
  bool pastDeadline = false;             // the deadline passed while the body was decoded
  std::function<void()> bodyAwaited;     // told once the body is wanted
};

struct Session {
  Session(const NetworkEnvironment& env, const DeadlineSteps& deadlineSteps,
          Clock::time_point runDeadline)
      : network(env), steps(deadlineSteps), deadline(runDeadline) {}

  const NetworkEnvironment& network;
  const DeadlineSteps& steps;
  const Clock::time_point deadline;
  TransportHandle transport;
  std::string proxyVariable;  // that named the current hop's proxy; empty: direct
  bool trustConfigured = false;
  std::vector<std::string> secrets;  // passwords met so far, masked in the library's texts
};

const char* orNull(const std::optional<std::string>& value) {
  return value ? value->c_str() : nullptr;
}

// `length` as the library frames the reply: it ignores a Content-Length above 2^63.
bool expectBody(IncomingReply& reply, long long length) {
  ContentCoding coding{};
  bool chunked = false;
  const ReplyHead& head = reply.head;
  if (!ContentLengthsAgree(head.contentLengths, &reply.readFailure) ||
      !CheckTransferCoding(head.transferEncodings, &chunked, &reply.readFailure) ||
      !ChooseContentCoding(head.contentEncodings, &coding, &reply.readFailure)) {
    return false;
  }
  // Read to the close instead, a body cut short would pass for the whole one the length promised.
  if (!chunked && !head.contentLengths.empty() && length < 0) {
    reply.readFailure = "the reply's Content-Length is too large to be received";
    return false;
  }
  reply.framedByHeaders = chunked || length >= 0;
  reply.length = length;
  const Clock::time_point deadline = reply.deadline;
  reply.decoder = std::make_unique<BodyDecoder>(
      coding, BodyLimits{kMaxBodySize, [deadline] { return TransportNow() >= deadline; }});
  if (reply.bodyAwaited) reply.bodyAwaited();
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The fields that decide where the next hop goes, how the body is framed and how it is coded.
bool decidesReply(std::string_view name) {
  return EqualsIgnoringCase(name, "location") || EqualsIgnoringCase(name, "content-encoding") ||
         EqualsIgnoringCase(name, "content-length") ||
         EqualsIgnoringCase(name, "transfer-encoding");
}

// A value folded onto the next line, or a blank between a name and its colon, is a form the
// standard forbids, which the library and tarnel could each read another way: where the field
// decides the reply, the reply is refused rather than read either way.
bool refuseMalformedLine(IncomingReply& reply, std::string_view line) {
  if (isBlank(line.front())) {
    if (!decidesReply(reply.head.lastName)) return false;
    reply.readFailure = Format(
        "the reply's %s header is folded onto another line, a form that is "
        "not allowed",
        reply.head.lastName.c_str());
    return true;
  }
  const std::string_view name = line.substr(0, line.find(':'));
  if (name.empty() || !isBlank(name.back()) || !decidesReply(TrimBlanks(name))) return false;
  reply.readFailure = Format(
      "the reply's %s header has a blank before its colon, a form that is "
      "not allowed",
      std::string(TrimBlanks(name)).c_str());
  return true;
}

bool takeHeaderLine(IncomingReply& reply, std::string_view line) {
  // Trailers change nothing.
  if (reply.headersDone) return true;
  if (reply.atStatusLine) {
    reply.atStatusLine = false;
    reply.head = ReplyHead{};
    reply.lineStatus = ReadStatusLine(line);
    if (reply.lineStatus < 0) {
      reply.readFailure = "malformed HTTP status line " + QuoteValue(WithoutLineEnd(line));
      return false;
    }
    return true;
  }
  if (line.empty()) return true;
  if (refuseMalformedLine(reply, line)) return false;
  ReplyHead& head = reply.head;
  // A continued line continues the field before it; any other line ends that field.
  if (isBlank(line.front())) return true;
  head.lastName.clear();
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  head.lastName = name;
  if (EqualsIgnoringCase(name, "location")) {
    // Trimmed of the blanks around a field value only, so that followLocation sees any other
    // control character.
    std::string_view location = WithoutLineEnd(line.substr(colon + 1));
    location.remove_prefix(std::min(location.find_first_not_of(" \t"), location.size()));
    location.remove_suffix(location.size() - (location.find_last_not_of(" \t") + 1));
    head.location = location;
  } else if (EqualsIgnoringCase(name, "content-encoding")) {
    head.contentEncodings.emplace_back(value);
  } else if (EqualsIgnoringCase(name, "content-length")) {
    head.contentLengths.emplace_back(value);
  } else if (EqualsIgnoringCase(name, "transfer-encoding")) {
    head.transferEncodings.emplace_back(value);
  }
  return true;
}

// `status` is the library's, from the status line, so that no header line can pass for one.
bool takeHeadEnd(IncomingReply& reply, long status, long long length) {
  if (reply.headersDone) return true;
  if (status != reply.lineStatus) {
    reply.readFailure = Format("the reply's status line gives %ld, the HTTP library read %ld",
                               reply.lineStatus, status);
    return false;
  }
  if (status < 200) {
    reply.atStatusLine = true;  // an interim reply: another head follows
    return true;
  }
  reply.headersDone = true;
  if (status != reply.expectedStatus) {
    // Neither a redirect's body nor a failure's is read.
    reply.stoppedAtHeaders = true;
    return false;
  }
  return expectBody(reply, length);
}

bool takeBodyPiece(IncomingReply& reply, std::string_view piece) {
  if (reply.decoder == nullptr) {
    reply.readFailure = "a body arrived before the reply's headers ended";
    return false;
  }
  reply.received += static_cast<long long>(piece.size());
  if (reply.body->empty() && reply.length > 0) {
    ReserveBody(reply.body, static_cast<size_t>(std::min(reply.length, kMaxReserve)));
  }
  if (reply.decoder->Add(piece, reply.body, &reply.readFailure)) return true;
  reply.pastDeadline = reply.decoder->PastDeadline();
  return false;
}

HopSinks sinksFor(IncomingReply& reply) {
  const auto guarded = [&reply](auto take) {
    try {
      return take();
    } catch (const std::bad_alloc&) {
      reply.readFailure = "out of memory";
      return false;
    }
  };
  return HopSinks{
      [&reply, guarded](std::string_view line) {
        return guarded([&] { return takeHeaderLine(reply, line); });
      },
      [&reply, guarded](long status, long long length) {
        return guarded([&] { return takeHeadEnd(reply, status, length); });
      },
      [&reply, guarded](std::string_view piece) {
        return guarded([&] { return takeBodyPiece(reply, piece); });
      },
  };
}

void rememberSecret(Session& session, const std::string& secret) {
  if (!secret.empty()) session.secrets.push_back(secret);
}

Credentials credentialsOf(const Url& url) {
  Credentials credentials;
  credentials.hasUser = url.hasUser;
  if (url.hasUser) {
    credentials.user = url.user;
    credentials.password = url.password;
  }
  return credentials;
}

// The credentials go apart from the address, so that no error text naming it shows them.
void setProxy(Session& session, std::optional<Url> proxy, HopRequest* request) {
  if (!proxy) return;
  request->proxyTls = proxy->scheme == "https";
  if (proxy->hasUser) {
    rememberSecret(session, proxy->password);
    request->proxyCredentials = credentialsOf(*proxy);
    proxy->hasUser = false;
    proxy->hasPassword = false;
  }
  request->proxy = UrlString(*proxy);
}

void chooseTrust(Session& session, HopRequest* request, TrustStore* trust) {
  const char* certFile = orNull(session.network.certFile);
  const char* certDir = orNull(session.network.certDir);
  // With both variables set the system's store plays no part, and is not looked for.
  const auto isSet = [](const char* value) { return value != nullptr && *value != '\0'; };
  const SystemTrustStore system =
      isSet(certFile) && isSet(certDir) ? SystemTrustStore{} : FindSystemTrustStore();
  *trust = ChooseTrustStore(certFile, certDir, system);
  request->trust = trust;
  session.trustConfigured = true;
}

bool aimAt(Session& session, const Hop& hop, const std::string& body, HopRequest* request,
           TrustStore* trust, std::string* reason) {
  const Url& url = hop.url.parsed;
  RequestTarget target;
  if (!MakeRequestTarget(url, &target, reason)) return false;
  if (!AimTransport(*session.transport, target, reason)) return false;
  // Credentials go only to the URL that names them.
  if (url.hasPassword) rememberSecret(session, url.password);
  request->credentials = credentialsOf(url);
  std::optional<Url> proxy;
  session.proxyVariable.clear();
  const ProxyEnvironment& proxies = session.network.proxies;
  if (!ProxyForUrl(proxies, target.scheme, target.host, target.port, &proxy, reason)) return false;
  if (proxy) session.proxyVariable = ProxyVariable(proxies, target.scheme);
  setProxy(session, std::move(proxy), request);
  if ((url.scheme == "https" || request->proxyTls) && !session.trustConfigured) {
    chooseTrust(session, request, trust);
  }

  request->method = hop.shape.method;
  request->hasBody = hop.shape.hasBody;
  if (hop.shape.hasBody) request->body = body;
  return true;
}

std::string unusableLocation(const std::string& location) {
  return Format("the redirect location \"%s\" cannot be used", RedactUrl(location).c_str());
}

bool followLocation(const std::string& location, const Hop& from, long status, Hop* next,
                    std::string* reason) {
  // Refused, not encoded: a target with a control character is one the service never named.
  if (std::ranges::any_of(location, IsControl)) {
    *reason = unusableLocation(location);
    return false;
  }
  std::string text;
  if (location.starts_with('#')) {
    // The fragment is never sent: the same URL again.
    text = from.url.text.substr(0, from.url.text.find('#')) + location;
  } else if (!ResolveLocation(from.url.text, location, &text)) {
    *reason = unusableLocation(location);
    return false;
  }
  std::optional<HopUrl> url = ParseHopUrl(std::move(text));
  if (!url) {
    *reason = unusableLocation(location);
    return false;
  }
  // What was asked over https is neither sent again nor answered in clear.
  if (from.url.parsed.scheme == "https" && url->parsed.scheme == "http") {
    *reason =
        Format("the redirect to \"%s\" is refused: it leaves https for http", url->shown.c_str());
    return false;
  }
  next->url = std::move(*url);
  next->shape = AfterRedirect(status, from.shape);
  return true;
}

// OpenSSL's "unexpected eof while reading": the peer closed without the close alert.
bool isTlsEofWithoutAlert(unsigned long code) {
  return ERR_GET_LIB(code) == ERR_LIB_SSL &&
         ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

bool endedByTheClose(const IncomingReply& reply) {
  return reply.decoder != nullptr && !reply.framedByHeaders;
}

SendFacts factsOf(const Session& session, const Hop& hop, const HopFailure& hopFailure) {
  SendFacts facts;
  facts.kind = hopFailure.kind;
  facts.verifyResult = hopFailure.verifyResult;
  facts.connectCode = hopFailure.connectCode;
  facts.osErrno = hopFailure.osErrno;
  facts.tlsError = hopFailure.tlsError;
  facts.proxyTls = hopFailure.proxyTls;
  const Url& url = hop.url.parsed;
  facts.scheme = url.scheme;
  facts.address =
      url.host + ":" + (url.port.empty() ? (url.scheme == "https" ? "443" : "80") : url.port);
  facts.proxyVariable = session.proxyVariable;
  const NetworkEnvironment& network = session.network;
  facts.certFileSet = network.certFile && !network.certFile->empty();
  if (hopFailure.kind == HopFailureKind::kTrustFile ||
      hopFailure.kind == HopFailureKind::kPeerVerification) {
    facts.trustProblem = UnreadableTrustPath(orNull(network.certFile), orNull(network.certDir));
  }
  return facts;
}

ExchangeFailure failed(ExchangeStep step, const Hop& hop, std::string reason) {
  ExchangeFailure failure;
  failure.step = step;
  failure.method = hop.shape.method;
  failure.shownUrl = hop.url.shown;
  failure.reason = std::move(reason);
  return failure;
}

ExchangeFailure sendFailed(const Hop& hop, std::string reason,
                           std::optional<SendFacts> facts = std::nullopt) {
  ExchangeFailure failure = failed(ExchangeStep::kSend, hop, std::move(reason));
  failure.sendFacts = std::move(facts);
  return failure;
}

ExchangeFailure readFailed(const Hop& hop, std::string reason) {
  return failed(ExchangeStep::kRead, hop, std::move(reason));
}

bool openTransport(Session& session) {
  TransportSetup setup;
  setup.tlsPolicyFile = session.network.tlsPolicyFile;
  setup.userAgent = std::string("tarnel/") + Version;
  // No "Expect: 100-continue" round trip before large bodies.
  setup.headers = {"Content-Type: application/json", "Expect:", "Accept-Encoding: gzip"};
  session.transport = OpenTransport(setup);
  return session.transport != nullptr;
}

// What one hop brought: the transport's report and the reply as the exchange read it.
struct ReceivedHop {
  HopReport report;
  IncomingReply reply;
};

// The deadline's lines, as the failures below word them where a step meets it.
ExchangeFailure pastDeadlineBeforeReply(const Session& session, const Hop& hop) {
  HopFailure timedOut;
  timedOut.kind = HopFailureKind::kTimedOut;
  return sendFailed(hop, deadlineBeforeReply(), factsOf(session, hop, timedOut));
}

void tellDeadline(const Session& session, const ExchangeFailure& atDeadline) {
  if (session.steps) session.steps(session.deadline, atDeadline);
}

bool runHop(Session& session, const ExchangeRequest& request, const Hop& hop, std::string* body,
            ReceivedHop* received, ExchangeFailure* failure) {
  std::string reason;
  HopRequest hopRequest;
  TrustStore trust;
  if (!aimAt(session, hop, request.body, &hopRequest, &trust, &reason)) {
    *failure = sendFailed(hop, reason, factsOf(session, hop, HopFailure{}));
    return false;
  }
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(session.deadline - TransportNow());
  if (remaining.count() <= 0) {
    *failure = sendFailed(hop, deadlineBeforeReply());
    return false;
  }
  hopRequest.timeout = remaining;

  *received = ReceivedHop{};
  IncomingReply& reply = received->reply;
  reply.expectedStatus = request.expectedStatus;
  reply.deadline = session.deadline;
  reply.body = body;
  reply.bodyAwaited = [&session, &hop] {
    tellDeadline(session, readFailed(hop, deadlineInBody()));
  };
  body->clear();
  received->report = PerformHop(*session.transport, hopRequest, sinksFor(reply));
  const HopFailure& hopFailure = received->report.failure;

  if (!reply.readFailure.empty()) {
    *failure = !reply.headersDone
                   ? sendFailed(hop, reply.readFailure)
                   : readFailed(hop, reply.pastDeadline ? deadlineInBody() : reply.readFailure);
    return false;
  }
  if (hopFailure.kind != HopFailureKind::kNone && reply.headersDone && endedByTheClose(reply) &&
      !received->report.http2 && isTlsEofWithoutAlert(hopFailure.tlsError)) {
    // A body that only the close delimits, cut without the close alert: the program's own rule
    // words it, as where the library lets such a close end the transfer (OpenSSL before 3.5).
    BodyFraming framing;
    framing.tls = true;
    BodyEndReached(framing, &reason);
    *failure = readFailed(hop, reason);
    return false;
  }
  if (hopFailure.kind != HopFailureKind::kNone && !reply.stoppedAtHeaders) {
    const bool timedOut = hopFailure.kind == HopFailureKind::kTimedOut;
    reason = MaskSecrets(hopFailure.text, session.secrets);
    *failure = !reply.headersDone ? sendFailed(hop, timedOut ? deadlineBeforeReply() : reason,
                                               factsOf(session, hop, hopFailure))
                                  : readFailed(hop, timedOut ? deadlineInBody() : reason);
    return false;
  }
  return true;
}

bool leadsOn(const ReceivedHop& received) {
  return IsFollowedRedirect(received.report.status) && !received.reply.head.location.empty();
}

bool judgeReply(const ExchangeRequest& request, const Hop& hop, const ReceivedHop& received,
                ExchangeFailure* failure) {
  const IncomingReply& reply = received.reply;
  const HopReport& report = received.report;
  if (report.status != request.expectedStatus) {
    *failure = failed(ExchangeStep::kStatus, hop, StatusText(report.status));
    failure->status = report.status;
    return false;
  }
  std::string reason;
  if (reply.decoder == nullptr) {
    *failure = readFailed(hop, "the reply has no body");
    return false;
  }
  if (!reply.decoder->Finish(&reason)) {
    *failure = readFailed(hop, reason);
    return false;
  }
  BodyFraming framing;
  framing.http2 = report.http2;
  framing.streamEnded = report.streamEnded;
  framing.lengthMet = reply.length >= 0 && reply.received == reply.length;
  framing.framedByHeaders = reply.framedByHeaders;
  framing.tls = hop.url.parsed.scheme == "https";
  framing.closeAlert = report.closeAlert;
  if (!BodyEndReached(framing, &reason)) {
    *failure = readFailed(hop, reason);
    return false;
  }
  return true;
}

}  // namespace

bool RunExchange(const ExchangeRequest& request, const NetworkEnvironment& network,
                 std::string* body, ExchangeFailure* failure, const DeadlineSteps& steps) {
  Session session(network, steps, TransportNow() + kDeadline);
  Hop hop{{request.method, request.hasBody}, request.url};
  tellDeadline(session, pastDeadlineBeforeReply(session, hop));
  if (!openTransport(session)) {
    *failure = ExchangeFailure{};
    return false;
  }
  ReceivedHop received;
  for (int redirects = 0;; ++redirects) {
    if (!runHop(session, request, hop, body, &received, failure)) return false;
    if (!leadsOn(received)) break;
    if (redirects + 1 >= kMaxRedirects) {
      *failure = sendFailed(hop, Format("stopped after %d redirects", kMaxRedirects));
      return false;
    }
    Hop next;
    std::string reason;
    if (!followLocation(received.reply.head.location, hop, received.report.status, &next,
                        &reason)) {
      *failure = sendFailed(hop, reason);
      return false;
    }
    hop = std::move(next);
    tellDeadline(session, pastDeadlineBeforeReply(session, hop));
  }
  return judgeReply(request, hop, received, failure);
}

}  // namespace tarnel
