// SPDX-License-Identifier: Apache-2.0
// The seam of transport.h with the HTTP library: the only file that calls it.
#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "net/http2_frame_watch.h"
#include "net/request_target.h"
#include "net/tls_config.h"
#include "net/transport.h"

namespace tarnel {

namespace {

// A large plain-http body then arrives in a sixth of the reads.
constexpr long kPlainReadBufferSize = 100L << 10;
// A TLS record holds 16 KiB at the most, so a read through TLS never fills more: a larger buffer
// would only be more memory touched.
constexpr long kTlsReadBufferSize = 16L << 10;

using CurlHandle = std::unique_ptr<CURL, void (*)(CURL*)>;
using UrlHandle = std::unique_ptr<CURLU, void (*)(CURLU*)>;
using HeaderList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

std::string urlPart(CURLU* handle, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || text == nullptr) return "";
  std::string value(text);
  curl_free(text);
  return value;
}

bool readView(CURLU* handle, const std::string& url, LibraryView* view) {
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return false;
  view->scheme = urlPart(handle, CURLUPART_SCHEME, 0);
  view->host = urlPart(handle, CURLUPART_HOST, 0);
  view->zone = urlPart(handle, CURLUPART_ZONEID, 0);
  view->port = urlPart(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  view->path = urlPart(handle, CURLUPART_PATH, 0);
  view->query = urlPart(handle, CURLUPART_QUERY, 0);
  return true;
}

// Initialises the library, once; false where it could not be initialised. Repeated calls only
// count up: the library is set up by the first.
bool initLibrary() { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

TransportFailure failureKind(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return TransportFailure::kNone;
    case CURLE_COULDNT_RESOLVE_HOST:
      return TransportFailure::kResolveHost;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportFailure::kResolveProxy;
    case CURLE_COULDNT_CONNECT:
      return TransportFailure::kConnect;
    case CURLE_SSL_CONNECT_ERROR:
      return TransportFailure::kTlsHandshake;
    case CURLE_SSL_CACERT_BADFILE:
      return TransportFailure::kTrustFile;
    case CURLE_PEER_FAILED_VERIFICATION:
      return TransportFailure::kPeerVerification;
    case CURLE_RECV_ERROR:
      return TransportFailure::kReceive;
    case CURLE_GOT_NOTHING:
      return TransportFailure::kNothingReceived;
    case CURLE_WEIRD_SERVER_REPLY:
      return TransportFailure::kMalformedReply;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::kTimedOut;
    default:
      return TransportFailure::kOther;
  }
}

}  // namespace

struct Transport {
  CurlHandle curl{nullptr, curl_easy_cleanup};
  UrlHandle target{nullptr, curl_url_cleanup};
  HeaderList headers{nullptr, curl_slist_free_all};
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  bool tlsDeferred = false;       // the TLS configuration is still to be read
  bool errorTextsLoaded = false;  // the TLS library's, which wait for a failure that names one
  std::optional<std::string> tlsPolicyFile;
  const HopSinks* sinks = nullptr;
  bool proxyTls = false;     // through an https proxy
  bool httpsTarget = false;  // the last AimTransport's URL is https
  bool closeAlert = false;
  Http2ReplyWatch http2;

  Transport() = default;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  Transport(Transport&&) = delete;
  Transport& operator=(Transport&&) = delete;
  ~Transport() {
    // The connections' last events, as they close with the handle, still reach the watches.
    curl.reset();
  }
};

namespace {

// The callbacks are called from the library's C code: no exception may leave them.
size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* transport = static_cast<Transport*>(userdata);
  const size_t length = size * count;
  const std::string_view line(data, length);
  try {
    const HopSinks& sinks = *transport->sinks;
    if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(transport->curl.get(), CURLINFO_RESPONSE_CODE, &status);
      // As the library frames the body: it ignores a Content-Length above 2^63.
      curl_off_t bodyLength = -1;
      curl_easy_getinfo(transport->curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &bodyLength);
      return sinks.headEnd(status, bodyLength) ? length : 0;
    }
    return sinks.headerLine(line) ? length : 0;
  } catch (...) {
    return 0;
  }
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto* transport = static_cast<Transport*>(userdata);
  const size_t length = size * count;
  try {
    if (transport->sinks->bodyPiece(std::string_view(data, length))) return length;
  } catch (...) {
  }
  return CURL_WRITEFUNC_ERROR;
}

// The service's TLS session comes only inside the tunnel, after the proxy answered CONNECT.
bool atProxysTls(const Transport& transport) {
  long connectCode = 0;
  curl_easy_getinfo(transport.curl.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
  return transport.proxyTls && connectCode == 0;
}

CURLcode onTlsContext(CURL* /*curl*/, void* tlsContext, void* userdata) {
  auto* transport = static_cast<Transport*>(userdata);
  RequireSubjectAltName(tlsContext);
  // The proxy's close alert says nothing of the reply: it also comes where the service was cut.
  if (!atProxysTls(*transport)) WatchTlsCloseAlert(tlsContext, &transport->closeAlert);
  return CURLE_OK;
}

void setUpHandle(Transport& transport, const TransportSetup& setup) {
  CURL* curl = transport.curl.get();
  curl_easy_setopt(curl, CURLOPT_PRIVATE, &transport);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transport.errorBuffer.data());
  // At the deadline a resolver thread waiting on a silent DNS server is left behind, not joined:
  // the process ends right after.
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
  // The exchange follows redirects itself, so that which are followed, and how, is its choice.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transport.headers.get());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, setup.userAgent.c_str());
  // tarnel decodes gzip itself, so that a reply counts only where its compressed stream is whole.
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);  // the path is sent as joined
  // The exchange chose the proxy: the library applies no NO_PROXY on top of that choice.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transport);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transport);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, onTlsContext);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &transport);
  // SIGPIPE is ignored for the whole process (main), and the resolver runs in a thread of its
  // own: the library need not set and restore signal handlers around every step.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

const char* orNone(const std::string& value) { return value.empty() ? nullptr : value.c_str(); }

const char* userOrNone(const Credentials& credentials) {
  return credentials.hasUser ? credentials.user.c_str() : nullptr;
}
const char* passwordOrNone(const Credentials& credentials) {
  return credentials.hasUser ? credentials.password.c_str() : nullptr;
}

}  // namespace

void TransportDeleter::operator()(Transport* transport) const noexcept { delete transport; }

TransportClock::time_point TransportNow() { return TransportClock::now(); }

TransportHandle OpenTransport(const TransportSetup& setup) {
  TransportHandle transport(new Transport);
  transport->tlsDeferred = DeferTlsConfiguration();
  transport->errorTextsLoaded = !transport->tlsDeferred;
  transport->tlsPolicyFile = setup.tlsPolicyFile;
  if (!initLibrary()) return nullptr;
  transport->curl.reset(curl_easy_init());
  transport->target.reset(curl_url());
  if (!transport->curl || !transport->target) return nullptr;

  curl_slist* headers = nullptr;
  for (const std::string& header : setup.headers) {
    curl_slist* longer = curl_slist_append(headers, header.c_str());
    if (longer == nullptr) {
      curl_slist_free_all(headers);
      return nullptr;
    }
    headers = longer;
  }
  transport->headers.reset(headers);
  setUpHandle(*transport, setup);
  return transport;
}

bool AimTransport(Transport& transport, const RequestTarget& target, std::string* err) {
  LibraryView view;
  if (!readView(transport.target.get(), target.url, &view)) {
    *err = "the HTTP library cannot use the URL";
    return false;
  }
  if (!SameTarget(target, view, err)) return false;
  curl_easy_setopt(transport.curl.get(), CURLOPT_CURLU, transport.target.get());
  transport.httpsTarget = target.scheme == "https";
  return true;
}

HopResult PerformHop(Transport& transport, const HopRequest& request, const HopSinks& sinks) {
  CURL* curl = transport.curl.get();
  curl_easy_setopt(curl, CURLOPT_USERNAME, userOrNone(request.credentials));
  curl_easy_setopt(curl, CURLOPT_PASSWORD, passwordOrNone(request.credentials));
  if (request.trust != nullptr) {
    if (transport.tlsDeferred) {
      const std::optional<std::string>& policy = transport.tlsPolicyFile;
      LoadTlsConfiguration(policy ? policy->c_str() : nullptr);
      transport.tlsDeferred = false;
    }
    curl_easy_setopt(curl, CURLOPT_CAINFO, orNone(request.trust->caFile));
    curl_easy_setopt(curl, CURLOPT_CAPATH, orNone(request.trust->caPath));
    // Else the library would verify an https proxy against its built-in default.
    curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, orNone(request.trust->caFile));
    curl_easy_setopt(curl, CURLOPT_PROXY_CAPATH, orNone(request.trust->caPath));
  }
  curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, userOrNone(request.proxyCredentials));
  curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, passwordOrNone(request.proxyCredentials));
  curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy.c_str());

  // The exchange sends a POST with its body or a GET without one, and a redirect keeps the one
  // or turns it into the other.
  if (request.hasBody) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(
      curl, CURLOPT_BUFFERSIZE,
      transport.httpsTarget || request.proxyTls ? kTlsReadBufferSize : kPlainReadBufferSize);

  transport.sinks = &sinks;
  transport.proxyTls = request.proxyTls;
  transport.closeAlert = false;
  transport.http2 = Http2ReplyWatch{};
  transport.errorBuffer[0] = '\0';
  const CURLcode code = curl_easy_perform(curl);
  transport.sinks = nullptr;

  HopResult result;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  long version = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
  result.http2 = version == CURL_HTTP_VERSION_2_0;
  result.streamEnded = Http2ReplyStreamEnded(transport.http2);
  result.closeAlert = transport.closeAlert;
  TransportError& error = result.error;
  error.kind = failureKind(code);
  if (code != CURLE_OK) {
    error.text =
        transport.errorBuffer[0] != '\0' ? transport.errorBuffer.data() : curl_easy_strerror(code);
    if (!transport.errorTextsLoaded && error.text.find("error:") != std::string::npos) {
      error.text = WithTlsErrorTexts(std::move(error.text), CURL_ERROR_SIZE - 1);
      transport.errorTextsLoaded = true;
    }
    error.proxyTls = atProxysTls(transport);
    curl_easy_getinfo(curl,
                      error.proxyTls ? CURLINFO_PROXY_SSL_VERIFYRESULT : CURLINFO_SSL_VERIFYRESULT,
                      &error.verifyResult);
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &error.connectCode);
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &error.osErrno);
  }
  return result;
}

bool ResolveLocation(const std::string& base, const std::string& location, std::string* resolved) {
  const UrlHandle handle(curl_url(), curl_url_cleanup);
  if (!handle ||
      curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return false;
  }
  *resolved = urlPart(handle.get(), CURLUPART_URL, CURLU_NON_SUPPORT_SCHEME);
  return true;
}

bool ReadLibraryView(const std::string& url, LibraryView* view) {
  const UrlHandle handle(curl_url(), curl_url_cleanup);
  return handle && readView(handle.get(), url, view);
}

Http2ReplyWatch* Http2WatchOfTransfer(void* streamUserData) {
  if (streamUserData == nullptr) return nullptr;
  void* data = nullptr;
  if (curl_easy_getinfo(static_cast<CURL*>(streamUserData), CURLINFO_PRIVATE, &data) != CURLE_OK ||
      data == nullptr) {
    return nullptr;
  }
  return &static_cast<Transport*>(data)->http2;
}

}  // namespace tarnel
