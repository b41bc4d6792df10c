// SPDX-License-Identifier: Apache-2.0
#include "net/exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "config/logger.h"
#include "config/values.h"
#include "format.h"
#include "net/environment.h"
#include "net/error_hint.h"
#include "net/http_status.h"
#include "net/library_memory.h"
#include "net/library_url.h"
#include "net/proxy.h"
#include "net/reply_body.h"
#include "net/request_target.h"
#include "net/stream_end.h"
#include "net/tls_config.h"
#include "net/trust_store.h"
#include "quote.h"
#include "text.h"
#include "url.h"
#include "version.h"

namespace tarnel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(3);
// Nine redirects are followed; the tenth redirect reply fails the send.
constexpr int kMaxRedirects = 10;
// Reserve no more than this up front, whatever Content-Length claims.
constexpr curl_off_t kMaxReserve = curl_off_t{64} << 20;

constexpr long kReadBufferSize = 100L << 10;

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

// What one transfer saw of the reply, filled by the header and body callbacks.
struct Transfer {
  CURL* curl = nullptr;
  long expectedStatus = 200;
  Clock::time_point deadline;
  bool atStatusLine = true;  // the next header line is the status line of a reply
  // The headers of the reply being received.
  std::string location;
  std::vector<std::string> contentEncodings;
  std::vector<std::string> contentLengths;
  std::vector<std::string> transferEncodings;
  bool framedByHeaders = false;          // the final reply's head gives its body's end (HTTP/1)
  bool headersDone = false;              // the final reply's headers are complete
  bool stoppedAtHeaders = false;         // the body is not wanted (a redirect or a wrong status)
  std::unique_ptr<BodyDecoder> decoder;  // set when the body is wanted
  std::string readFailure;               // why the reply was refused; empty while it stands
  bool pastDeadline = false;             // the deadline passed while the body was decoded
  std::string* body = nullptr;
};

void startTransfer(Transfer& transfer) {
  transfer.atStatusLine = true;
  transfer.location.clear();
  transfer.contentEncodings.clear();
  transfer.contentLengths.clear();
  transfer.transferEncodings.clear();
  transfer.framedByHeaders = false;
  transfer.headersDone = false;
  transfer.stoppedAtHeaders = false;
  transfer.decoder.reset();
  transfer.readFailure.clear();
  transfer.pastDeadline = false;
  transfer.body->clear();
}

using CurlHandle = std::unique_ptr<CURL, void (*)(CURL*)>;
using UrlHandle = std::unique_ptr<CURLU, void (*)(CURLU*)>;
using HeaderList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

// What lasts across the hops of one exchange.
struct Session {
  CurlHandle curl{nullptr, curl_easy_cleanup};
  UrlHandle target{nullptr, curl_url_cleanup};
  HeaderList headers{nullptr, curl_slist_free_all};
  std::string userAgent;
  NetworkEnvironment env;
  std::string proxyVariable;  // the variable that named the current hop's proxy; empty: direct
  bool trustConfigured = false;
  std::vector<std::string> secrets;  // passwords met so far, masked in the library's error texts
  Transfer transfer;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
};

// Sets up the decoder for the body of the final reply, as its headers describe it; false with
// the transfer's read failure set where the body cannot be taken.
bool expectBody(Transfer& transfer) {
  ContentCoding coding{};
  bool chunked = false;
  if (!ContentLengthsAgree(transfer.contentLengths, &transfer.readFailure) ||
      !CheckTransferCoding(transfer.transferEncodings, &chunked, &transfer.readFailure) ||
      !ChooseContentCoding(transfer.contentEncodings, &coding, &transfer.readFailure)) {
    return false;
  }
  // Framed as the library reads the reply, not as its headers claim: a Content-Length that the
  // library cannot hold (above 2^63) is ignored by it, and the body then ends where the
  // connection ends.
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.framedByHeaders = chunked || length >= 0;
  const Clock::time_point deadline = transfer.deadline;
  transfer.decoder = std::make_unique<BodyDecoder>(
      coding, BodyLimits{kMaxBodySize, [deadline] { return Clock::now() >= deadline; }});
  return true;
}

// One line of a reply's head; false stops the transfer. The status is the library's own, asked
// for where a head ends, so that no header line can pass for a status line.
bool takeHeaderLine(Transfer& transfer, std::string_view line) {
  // After the final reply's head only trailers can come: they change nothing.
  if (transfer.headersDone) return true;
  if (transfer.atStatusLine) {
    transfer.atStatusLine = false;
    transfer.location.clear();
    transfer.contentEncodings.clear();
    transfer.contentLengths.clear();
    transfer.transferEncodings.clear();
    return true;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) {
      transfer.atStatusLine = true;  // an interim reply ended: another one follows
      return true;
    }
    transfer.headersDone = true;
    if (status != transfer.expectedStatus) {
      transfer.stoppedAtHeaders = true;
      return false;  // stop here: neither a redirect's body nor a failure's body is read
    }
    return expectBody(transfer);
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (EqualsIgnoringCase(name, "location")) {
    transfer.location = value;
  } else if (EqualsIgnoringCase(name, "content-encoding")) {
    transfer.contentEncodings.emplace_back(value);
  } else if (EqualsIgnoringCase(name, "content-length")) {
    transfer.contentLengths.emplace_back(value);
  } else if (EqualsIgnoringCase(name, "transfer-encoding")) {
    transfer.transferEncodings.emplace_back(value);
  }
  return true;
}

// The callbacks are called from the library's C code: no exception may leave them.
size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const size_t length = size * count;
  try {
    return takeHeaderLine(*transfer, std::string_view(data, length)) ? length : 0;
  } catch (const std::bad_alloc&) {
    transfer->readFailure = "out of memory";
    return 0;
  }
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const size_t length = size * count;
  if (transfer->decoder == nullptr) {
    transfer->readFailure = "a body arrived before the reply's headers ended";
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    if (transfer->body->empty()) {
      curl_off_t expected = -1;
      curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
      if (expected > 0) {
        ReserveBody(transfer->body, static_cast<size_t>(std::min(expected, kMaxReserve)));
      }
    }
    if (transfer->decoder->Add(std::string_view(data, length), transfer->body,
                               &transfer->readFailure)) {
      return length;
    }
    transfer->pastDeadline = transfer->decoder->PastDeadline();
  } catch (const std::bad_alloc&) {
    transfer->readFailure = "out of memory";
  }
  return CURL_WRITEFUNC_ERROR;
}

// Called by the library as it sets up each TLS connection.
CURLcode onTlsContext(CURL* /*curl*/, void* tlsContext, void* /*userdata*/) {
  RequireSubjectAltName(tlsContext);
  WatchTlsCloseAlert(tlsContext);
  return CURLE_OK;
}

std::string describe(const Hop& hop) {
  return hop.shape.method + " \"" + RedactUrl(hop.url) + "\"";
}

// The settings that every hop shares.
void setUpHandle(Session& session) {
  CURL* curl = session.curl.get();
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, session.errorBuffer.data());
  // The deadline covers name resolution too: when it passes, the library leaves a resolver
  // thread that is still waiting on a silent DNS server behind instead of joining it; the
  // process ends right after.
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
  // Only http and https are ever spoken, and redirects are followed by hand (see RunExchange) so
  // that which statuses are followed, and how, is this program's choice.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, session.headers.get());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, session.userAgent.c_str());
  // gzip is asked for by a header of tarnel's own and decoded by tarnel (see reply_body.h), so
  // that a reply counts only when its compressed stream is whole, and no other coding passes.
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);  // the path is sent as joined
  // The proxy is chosen by this program (see aimAt); an explicit empty exclusion list keeps the
  // library from applying NO_PROXY or no_proxy on top of that choice.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &session.transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &session.transfer);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, onTlsContext);
  // Reads of up to 100 KiB instead of 16 KiB: a large body over plain HTTP then arrives in a
  // sixth of the reads and callbacks. The buffer is touched only as far as a reply reaches.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReadBufferSize);
}

// Where server certificates are verified from, and how; set up only once an https URL is due.
void configureTrust(CURL* curl, const NetworkEnvironment& env) {
  const TrustStore trust =
      ChooseTrustStore(env.certFile ? env.certFile->c_str() : nullptr,
                       env.certDir ? env.certDir->c_str() : nullptr, FindSystemTrustStore());
  curl_easy_setopt(curl, CURLOPT_CAINFO, trust.caFile.empty() ? nullptr : trust.caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_CAPATH, trust.caPath.empty() ? nullptr : trust.caPath.c_str());
}

void rememberSecret(Session& session, const std::string& secret) {
  if (!secret.empty()) session.secrets.push_back(secret);
}

// Names the proxy, or none, with its credentials apart from its address: the library then reads
// no proxy variable, and none of its error texts that name the address shows them.
void setProxy(Session& session, const std::string& proxy) {
  CURL* curl = session.curl.get();
  std::optional<Url> parsed = ParseUrl(proxy);
  const bool hasUser = parsed && parsed->hasUser;
  std::string address = proxy;
  if (hasUser) {
    rememberSecret(session, parsed->password);
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, parsed->user.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, parsed->password.c_str());
    parsed->hasUser = false;
    parsed->hasPassword = false;
    address = UrlString(*parsed);
  } else {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, nullptr);
  }
  curl_easy_setopt(curl, CURLOPT_PROXY, address.c_str());
}

// Points the handle at one hop: its URL, its credentials, its proxy, its method and body.
bool aimAt(Session& session, const Hop& hop, const std::string& body, std::string* reason) {
  const Url& url = hop.parsed;
  // The library is given a URL written from this program's parse, and must read it back the
  // same way: otherwise it could send the request somewhere else than decided here.
  RequestTarget target;
  if (!MakeRequestTarget(url, &target, reason)) return false;
  if (!AimLibraryUrl(session.target.get(), target, reason)) return false;
  CURL* curl = session.curl.get();
  curl_easy_setopt(curl, CURLOPT_CURLU, session.target.get());
  // Credentials go only to the URL that names them: set from this URL, or cleared.
  if (url.hasPassword) rememberSecret(session, url.password);
  curl_easy_setopt(curl, CURLOPT_USERNAME, url.hasUser ? url.user.c_str() : nullptr);
  curl_easy_setopt(curl, CURLOPT_PASSWORD, url.hasUser ? url.password.c_str() : nullptr);

  if (url.scheme == "https" && !session.trustConfigured) {
    LoadTlsConfiguration();
    configureTrust(curl, session.env);
    session.trustConfigured = true;
  }
  // Decided once, here, on the host that the library was just seen to read; what a failure's
  // hint names is this choice.
  std::string proxy;
  session.proxyVariable.clear();
  const ProxyEnvironment& proxies = session.env.proxies;
  if (!ProxyForUrl(proxies, target.scheme, target.host, target.port, &proxy, reason)) return false;
  if (!proxy.empty()) session.proxyVariable = ProxyVariable(proxies, target.scheme);
  setProxy(session, proxy);

  const std::string& method = hop.shape.method;
  if (hop.shape.hasBody) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, method == "HEAD" ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST,
                     method == "GET" || method == "HEAD" ? nullptr : method.c_str());
  }
  return true;
}

// The hop that a redirect reply leads to: its location resolved against the URL just requested.
bool followLocation(Session& session, const Hop& from, long status, Hop* next,
                    std::string* reason) {
  const std::string& location = session.transfer.location;
  CURLU* target = session.target.get();
  if (location.starts_with('#')) {
    // Only the fragment changes: the same URL again (the fragment is never sent).
    next->url = from.url.substr(0, from.url.find('#')) + location;
  } else if (curl_url_set(target, CURLUPART_URL, from.url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK ||
             curl_url_set(target, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                 CURLUE_OK) {
    *reason = Format("the redirect location \"%s\" cannot be used", RedactUrl(location).c_str());
    return false;
  } else {
    next->url = LibraryUrlPart(target, CURLUPART_URL, CURLU_NON_SUPPORT_SCHEME);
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

// What to tell the user next about a request that could not be sent; `code` is the transfer's
// result, CURLE_OK where none ran.
std::string hintFor(const Session& session, const ExchangeRequest& request, const Hop& hop,
                    CURLcode code) {
  SendFailure failure;
  failure.code = code;
  failure.unsupportedScheme = hop.parsed.scheme != "http" && hop.parsed.scheme != "https";
  failure.hostSet = request.baseUrl != DefaultString("TARNEL_HOST");
  failure.host = request.baseUrl;
  if (code != CURLE_OK) {
    CURL* curl = session.curl.get();
    curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &failure.verifyResult);
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &failure.connectCode);
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &failure.osErrno);
    failure.tlsError = TlsErrorInText(session.errorBuffer.data());
  }
  const Url& url = hop.parsed;
  failure.address =
      url.host + ":" + (url.port.empty() ? (url.scheme == "https" ? "443" : "80") : url.port);
  failure.proxyVariable = session.proxyVariable;
  failure.scheme = url.scheme;
  const NetworkEnvironment& env = session.env;
  failure.certFileSet = env.certFile && !env.certFile->empty();
  if (code == CURLE_SSL_CACERT_BADFILE || code == CURLE_PEER_FAILED_VERIFICATION) {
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

// The library and the handle, set up for the exchange's first hop; false where the library
// cannot give them.
bool setUp(Session& session, const ExchangeRequest& request, const Url& firstUrl,
           Clock::time_point deadline, std::string* body) {
  if (firstUrl.scheme == "http") DeferTlsConfiguration();
  if (!InitHttpLibrary()) return false;
  session.curl.reset(curl_easy_init());
  session.target.reset(curl_url());
  if (!session.curl || !session.target) return false;

  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // No "Expect: 100-continue" round trip before large bodies.
  for (const char* header : {"Expect:", "Accept-Encoding: gzip"}) {
    if (headers != nullptr) headers = curl_slist_append(headers, header);
  }
  session.headers.reset(headers);
  if (!session.headers) return false;

  session.userAgent = std::string("tarnel/") + Version;
  session.env = ReadNetworkEnvironment();
  session.transfer.curl = session.curl.get();
  session.transfer.expectedStatus = request.expectedStatus;
  session.transfer.deadline = deadline;
  session.transfer.body = body;
  setUpHandle(session);
  return true;
}

// How one hop ended.
enum class HopEnd { kFailed, kRedirect, kReply };

// Sends one hop's request and takes its reply's head, and its body where it is the one wanted.
// kFailed sets `*line` to the failure line.
HopEnd runHop(Session& session, const ExchangeRequest& request, const Hop& hop,
              Clock::time_point deadline, std::string* line) {
  std::string reason;
  if (!aimAt(session, hop, request.body, &reason)) {
    *line = sendError(hop, reason, hintFor(session, request, hop, CURLE_OK));
    return HopEnd::kFailed;
  }
  // The deadline covers every hop: each gets what is left of it.
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (remaining.count() <= 0) {
    *line = sendError(hop, deadlineBeforeReply());
    return HopEnd::kFailed;
  }
  CURL* curl = session.curl.get();
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));

  Transfer& transfer = session.transfer;
  startTransfer(transfer);
  ForgetTlsCloseAlert();
  ForgetHttp2Frames();
  session.errorBuffer[0] = '\0';
  const CURLcode result = curl_easy_perform(curl);

  if (!transfer.readFailure.empty()) {
    *line = !transfer.headersDone
                ? sendError(hop, transfer.readFailure)
                : readError(hop, transfer.pastDeadline ? deadlineInBody() : transfer.readFailure);
    return HopEnd::kFailed;
  }
  if (result != CURLE_OK && !transfer.stoppedAtHeaders) {
    const bool timedOut = result == CURLE_OPERATION_TIMEDOUT;
    reason = MaskSecrets(
        session.errorBuffer[0] != '\0' ? session.errorBuffer.data() : curl_easy_strerror(result),
        session.secrets);
    *line = !transfer.headersDone ? sendError(hop, timedOut ? deadlineBeforeReply() : reason,
                                              hintFor(session, request, hop, result))
                                  : readError(hop, timedOut ? deadlineInBody() : reason);
    return HopEnd::kFailed;
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return IsFollowedRedirect(status) && !transfer.location.empty() ? HopEnd::kRedirect
                                                                  : HopEnd::kReply;
}

// Whether the final reply counts: the expected status, and a body that is whole. The failure
// line where it does not; empty where it does.
std::string judgeReply(Session& session, const ExchangeRequest& request, const Hop& hop,
                       long* unexpectedStatus) {
  CURL* curl = session.curl.get();
  const Transfer& transfer = session.transfer;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != request.expectedStatus) {
    *unexpectedStatus = status;
    return Format("Failure response code from backend (%s): %ld %s",
                  RedactUrl(request.baseUrl).c_str(), status, StatusText(status));
  }
  std::string reason;
  if (transfer.decoder == nullptr) return readError(hop, "the reply has no body");
  if (!transfer.decoder->Finish(&reason)) return readError(hop, reason);
  long version = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
  BodyFraming framing;
  framing.http2 = version == CURL_HTTP_VERSION_2_0;
  framing.streamEnded = Http2ReplyStreamEnded();
  framing.framedByHeaders = transfer.framedByHeaders;
  framing.tls = hop.parsed.scheme == "https";
  framing.closeAlert = TlsCloseAlertSeen();
  if (!BodyEndReached(framing, &reason)) return readError(hop, reason);
  return "";
}

// The exchange under the deadline of `ctx`; the failure line, or empty with `*body` whole.
std::string exchange(const Context& ctx, const ExchangeRequest& request, std::string* body,
                     long* unexpectedStatus) {
  const Clock::time_point deadline = *ContextDeadline(ctx);
  const std::optional<Url> firstUrl = ParseUrl(request.url);
  if (!firstUrl) return "Failed to create new http request.";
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
  if (!setUp(session, request, *firstUrl, deadline, body)) {
    return "Failed to create new http request.";
  }
  for (int redirects = 0;; ++redirects) {
    std::string line;
    const HopEnd end = runHop(session, request, hop, deadline, &line);
    if (end == HopEnd::kFailed) return line;
    if (end == HopEnd::kReply) break;
    if (redirects + 1 >= kMaxRedirects) {
      return sendError(hop, Format("stopped after %d redirects", kMaxRedirects));
    }
    long status = 0;
    curl_easy_getinfo(session.curl.get(), CURLINFO_RESPONSE_CODE, &status);
    Hop next;
    std::string reason;
    if (!followLocation(session, hop, status, &next, &reason)) return sendError(hop, reason);
    hop = std::move(next);
  }
  std::string line = judgeReply(session, request, hop, unexpectedStatus);
  if (!line.empty()) return line;
  LogDebug(ctx, Format("Received response (body size %zu bytes)", body->size()));
  return "";
}

}  // namespace

bool RunExchange(const Context& ctx, const ExchangeRequest& request, std::string* body,
                 ExchangeFailure* failure) {
  const DeadlineContext child = WithDeadline(ctx, Clock::now() + kDeadline);
  const std::string line = exchange(child.ctx, request, body, &failure->unexpectedStatus);
  ReleaseDeadline(child);
  if (line.empty()) return true;
  // Parts of the line come from the service or the libraries: no control byte reaches the
  // terminal. A base URL whose password the parse read as its path, query or fragment has it in
  // every URL joined to it.
  failure->line = PrintableText(MaskSecrets(line, DelimitedPasswordTexts(request.baseUrl)));
  return false;
}

}  // namespace tarnel
