/*
 * Sends one HTTP request through libcurl, follows redirects itself, and leaves either the reply
 * body or an error line with the caller. One easy handle and one URL handle serve the whole
 * redirect chain, and the loop in RunExchange sets the URL, credentials, proxy, method and
 * remaining time again before each transfer. The header callback records status and location in a
 * Transfer and breaks off a reply with an unexpected status, so the loop reads that record
 * together with libcurl's result code. The api pointer must be set before the helpers and
 * callbacks that call through it run.
 */
#include "exchange.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "config/logger.h"
#include "config/values.h"
#include "curl_api.h"
#include "format.h"
#include "proxy.h"
#include "trust_store.h"
#include "url.h"
#include "version.h"

namespace tarnel {

namespace {

using Clock = std::chrono::steady_clock;

// One budget for the whole exchange, redirects included, not for each request.
constexpr auto kDeadline = std::chrono::seconds(3);
// Nine redirects are followed; the tenth redirect reply fails the send.
constexpr int kMaxRequests = 10;
// Reserve no more than this up front, whatever Content-Length claims.
constexpr curl_off_t kMaxReserve = curl_off_t{64} << 20;

// Gives the text for the failure line from the number alone, since HTTP/2 replies carry no reason
// phrase. An unlisted status gives the empty text, so the line then ends in the number and a
// space.
const char* reasonPhrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

// The HTTP library's entry points, loaded by the first exchange.
const CurlApi* api = nullptr;

// Other 3xx replies, such as 300 or 304, are not followed and are judged against the expected
// status like any other reply.
bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one transfer saw of the reply, filled by the header and body callbacks.
struct Transfer {
  // onBody needs the handle to ask for the announced length.
  CURL* curl = nullptr;
  long expectedStatus = 200;
  long status = 0;
  std::string location;
  bool headersDone = false;       // the final reply's headers are complete
  bool stoppedAtHeaders = false;  // the body is not wanted (a redirect or a wrong status)
  std::string* body = nullptr;
};

// Header names have no fixed case, and HTTP/2 sends them in lower case. The size test comes first
// because std::equal reads as many characters of b as a has; the casts are needed because tolower
// is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// libcurl calls this once for each header line, status lines and the closing blank line included.
// Returning the full length continues the transfer; any other count makes libcurl end it with an
// error.
size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new reply begins (after an interim 1xx one, too).
    const size_t space = line.find(' ');
    // The status is the number after the first space: "HTTP/1.1 404 Not Found" gives 404, and so
    // does "HTTP/2 404". A line without a space gives 0.
    transfer->status =
        space == std::string_view::npos ? 0 : std::strtol(data + space + 1, nullptr, 10);
    // A location from an earlier reply in the same transfer must not be taken for this one's.
    transfer->location.clear();
    return length;
  }
  if (line == "\r\n" || line == "\n") {
    // An interim 1xx reply also ends in a blank line, but the final reply is still to come, so
    // only 200 and above completes the headers.
    if (transfer->status >= 200) {
      transfer->headersDone = true;
      if (transfer->status != transfer->expectedStatus) {
        // Tells RunExchange that the error libcurl is about to report was caused here and is not a
        // failed send.
        transfer->stoppedAtHeaders = true;
        return 0;  // stop here: neither a redirect's body nor a failure's body is read
      }
    }
    return length;
  }
  const size_t colon = line.find(':');
  // "Location: /a\r\n" is stored as "/a": the blanks before the value and the line ending after it
  // are cut off. If the header is repeated, the last one counts.
  if (colon != std::string_view::npos && equalsIgnoringCase(line.substr(0, colon), "location")) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
      value.remove_suffix(1);
    }
    transfer->location = value;
  }
  return length;
}

// Appends each piece of the body as it arrives. Unexpected statuses were already stopped in
// onHeader, so their bodies do not end up in the caller's string.
size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const size_t length = size * count;
  if (transfer->body->empty()) {
    // Stays -1 when the length is unknown. The length is only a hint for reserving: with gzip it
    // counts the compressed bytes, and the string still grows as needed.
    curl_off_t expected = -1;
    api->easyGetinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (expected > 0) {
      transfer->body->reserve(static_cast<size_t>(std::min(expected, kMaxReserve)));
    }
  }
  transfer->body->append(data, length);
  return length;
}

// The middle part of the error lines, such as GET "<url>", with the URL passed through RedactUrl
// first.
std::string quotedUrl(const std::string& method, const std::string& url) {
  return method + " \"" + RedactUrl(url) + "\"";
}

// A part that the URL lacks gives the empty text, just as an empty part does. That is why
// RunExchange asks the parsed Url whether there is a user at all.
std::string partOf(CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (api->urlGet(url, part, &text, flags) != CURLUE_OK || text == nullptr) return "";
  std::string value(text);
  // The text was allocated by libcurl and has to go back through its own free.
  api->free(text);
  return value;
}

// Points the handle at the proxy that the environment names for this URL (or none at all: the
// library's own reading of proxy variables is switched off by always setting one).
bool configureProxy(CURL* curl, const ProxyEnvironment& proxies, const Url& target,
                    std::string* err) {
  std::string proxy;
  if (!ProxyForUrl(proxies, target.scheme, target.host, target.port, &proxy, err)) return false;
  api->easySetopt(curl, CURLOPT_PROXY, proxy.c_str());
  return true;
}

// Where server certificates are verified from; looked up only once an https URL is due.
void configureTrust(CURL* curl) {
  // An empty choice is passed as null, which unsets that option instead of naming an empty path.
  const TrustStore trust = ChooseTrustStore(std::getenv("SSL_CERT_FILE"),
                                            std::getenv("SSL_CERT_DIR"), FindSystemTrustStore());
  api->easySetopt(curl, CURLOPT_CAINFO, trust.caFile.empty() ? nullptr : trust.caFile.c_str());
  api->easySetopt(curl, CURLOPT_CAPATH, trust.caPath.empty() ? nullptr : trust.caPath.c_str());
}

}  // namespace

bool RunExchange(const Context& ctx, const ExchangeRequest& request, std::string* body,
                 std::string* errorLine) {
  const DeadlineContext child = WithDeadline(ctx, Clock::now() + kDeadline);
  // The child was just given a deadline, so the optional holds a value. It is the parent's
  // deadline if that comes sooner than three seconds from now.
  const Clock::time_point deadline = *ContextDeadline(child.ctx);
  // Every failing return below goes through here, directly or by way of sendError, so that the
  // child's deadline is released and the caller gets its line.
  const auto fail = [&](std::string line) {
    *errorLine = std::move(line);
    ReleaseDeadline(child);
    return false;
  };

  // A URL that cannot be parsed is turned down before the HTTP library is loaded.
  const std::optional<Url> firstUrl = ParseUrl(request.url);
  if (!firstUrl) return fail("Failed to create new http request.");

  LogDebug(child.ctx, Format("Making request %s://%s%s (body size %zu bytes)",
                             firstUrl->scheme.c_str(), HostWithPort(*firstUrl).c_str(),
                             firstUrl->path.c_str(), request.hasBody ? request.body.size() : 0));

  const auto sendError = [&](const std::string& method, const std::string& url,
                             const std::string& reason) {
    return fail("Failed making api request: " + quotedUrl(method, url) + ": " + reason);
  };

  std::string loadError;
  api = LoadCurl(&loadError);
  if (api == nullptr) return sendError(request.method, request.url, loadError);
  api->globalInit(CURL_GLOBAL_DEFAULT);
  const std::unique_ptr<CURL, void (*)(CURL*)> curl(api->easyInit(), api->easyCleanup);
  const std::unique_ptr<CURLU, void (*)(CURLU*)> target(api->url(), api->urlCleanup);
  if (!curl || !target) return fail("Failed to create new http request.");

  // libcurl keeps the pointer to this list and does not copy it, so the list has to live until the
  // last transfer is over.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, api->slistFreeAll);
  headers.reset(api->slistAppend(nullptr, "Content-Type: application/json"));
  // No "Expect: 100-continue" round trip before large bodies.
  headers.reset(api->slistAppend(headers.release(), "Expect:"));

  const ProxyEnvironment proxies = ReadProxyEnvironment();
  const std::string userAgent = std::string("tarnel/") + Version;

  // libcurl writes its error text here during a transfer and keeps only the pointer.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  api->easySetopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  // Limits the handle itself to these two schemes, in addition to the check at the top of the
  // loop.
  api->easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  api->easySetopt(handle, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below
  api->easySetopt(handle, CURLOPT_HTTPHEADER, headers.get());
  api->easySetopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
  // Asks for gzip and lets libcurl decode it, so onBody receives the plain bytes.
  api->easySetopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
  // HTTP/2 is tried over TLS only; plain http stays with HTTP/1.1.
  api->easySetopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // This is the lowest TLS version accepted; newer ones may still be negotiated.
  api->easySetopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  api->easySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  api->easySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps a proxy's reply to CONNECT away from onHeader, which would otherwise take its "200" for
  // the final reply.
  api->easySetopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Sends "/../" and "/./" in a path as written instead of folding them.
  api->easySetopt(handle, CURLOPT_PATH_AS_IS, 1L);
  api->easySetopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));

  Transfer transfer;
  transfer.curl = handle;
  transfer.expectedStatus = request.expectedStatus;
  transfer.body = body;
  api->easySetopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  api->easySetopt(handle, CURLOPT_HEADERDATA, &transfer);
  api->easySetopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  api->easySetopt(handle, CURLOPT_WRITEDATA, &transfer);

  // Method, body flag and URL are copied because a redirect may change them while the request
  // stays as the caller gave it.
  std::string method = request.method;
  bool sendBody = request.hasBody;
  std::string url = request.url;
  std::optional<Url> current = firstUrl;
  bool trustConfigured = false;

  for (int requests = 1;; ++requests) {
    // A redirect to another scheme gets this far on purpose and ends with this message.
    if (current->scheme != "http" && current->scheme != "https") {
      return sendError(method, url,
                       Format("unsupported protocol scheme \"%s\"", current->scheme.c_str()));
    }
    if (api->urlSet(target.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
      return sendError(method, url, "the URL cannot be used");
    }
    // Credentials go only to the URL that names them: set them from this URL, or clear them.
    const std::string user = partOf(target.get(), CURLUPART_USER, CURLU_URLDECODE);
    const std::string password = partOf(target.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
    const bool hasUser = current->hasUser;
    // With the credentials taken out of the URL handle, the two options below are their only
    // source. Null there clears what an earlier request of the chain had set.
    api->urlSet(target.get(), CURLUPART_USER, nullptr, 0);
    api->urlSet(target.get(), CURLUPART_PASSWORD, nullptr, 0);
    api->easySetopt(handle, CURLOPT_CURLU, target.get());
    api->easySetopt(handle, CURLOPT_USERNAME, hasUser ? user.c_str() : nullptr);
    api->easySetopt(handle, CURLOPT_PASSWORD, hasUser ? password.c_str() : nullptr);

    // The setting stays on the handle, so one lookup covers later https requests too.
    if (current->scheme == "https" && !trustConfigured) {
      configureTrust(handle);
      trustConfigured = true;
    }
    std::string proxyError;
    if (!configureProxy(handle, proxies, *current, &proxyError)) {
      return sendError(method, url, proxyError);
    }

    // libcurl does not copy the POSTFIELDS data, so the request must outlive the transfer. The
    // explicit size allows zero bytes in the body. The null CUSTOMREQUEST removes a method name
    // left by an earlier request.
    if (sendBody) {
      api->easySetopt(handle, CURLOPT_POSTFIELDS, request.body.data());
      api->easySetopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                      static_cast<curl_off_t>(request.body.size()));
      api->easySetopt(handle, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
    } else {
      // Switches the handle back from a POST of an earlier round.
      api->easySetopt(handle, CURLOPT_HTTPGET, 1L);
      api->easySetopt(handle, CURLOPT_CUSTOMREQUEST, method == "GET" ? nullptr : method.c_str());
    }

    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so 0.4 ms left becomes 0. libcurl reads a timeout of 0 as no
    // limit, so that value must not reach it.
    if (remaining.count() <= 0) {
      return sendError(method, url, "deadline exceeded: no reply within 3 seconds");
    }
    api->easySetopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));

    // Everything the last transfer left behind is reset, or an old status, body or error text
    // could be reported for this one.
    transfer.status = 0;
    transfer.location.clear();
    transfer.headersDone = false;
    transfer.stoppedAtHeaders = false;
    body->clear();
    errorBuffer[0] = '\0';
    const CURLcode result = api->easyPerform(handle);

    // A stop made by onHeader also comes back as an error, but its status is valid and is handled
    // below.
    if (result != CURLE_OK && !transfer.stoppedAtHeaders) {
      const bool timedOut = result == CURLE_OPERATION_TIMEDOUT;
      std::string reason = errorBuffer[0] != '\0' ? errorBuffer : api->easyStrerror(result);
      // Without complete headers the send itself failed; with them, only reading the body did. The
      // two cases have differently worded lines.
      if (!transfer.headersDone) {
        if (timedOut) reason = "deadline exceeded: no reply within 3 seconds";
        return sendError(method, url, reason);
      }
      if (timedOut) reason = "deadline exceeded: the reply body did not arrive within 3 seconds";
      return fail("Failed to make api request: " + quotedUrl(method, url) + ": " + reason);
    }

    const long status = transfer.status;
    // A redirect status without a location is not followed: a 302 then fails below as an
    // unexpected status, unless 302 was the expected one.
    if (isFollowedRedirect(status) && !transfer.location.empty()) {
      if (requests >= kMaxRequests) {
        return sendError(method, url, "stopped after 10 redirects");
      }
      // Resolve the location against the URL just requested.
      if (api->urlSet(target.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK ||
          api->urlSet(target.get(), CURLUPART_URL, transfer.location.c_str(),
                      CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return sendError(method, url,
                         Format("the redirect location \"%s\" cannot be used",
                                RedactUrl(transfer.location).c_str()));
      }
      // The handle was filled again from the full URL because its user and password had been
      // removed. From "/a/b", the location "c" gives "/a/c". The flag lets an unknown scheme
      // through so that the top of the loop can name it in its message.
      url = partOf(target.get(), CURLUPART_URL, CURLU_NON_SUPPORT_SCHEME);
      current = ParseUrl(url);
      if (!current) {
        return sendError(method, url, "the redirect location cannot be used");
      }
      // After a 302 a POST becomes a GET without a body; after a 307 or 308 the same method and
      // body are sent again. HEAD stays HEAD.
      if (status == 301 || status == 302 || status == 303) {
        if (method != "GET" && method != "HEAD") method = "GET";
        sendBody = false;
      }
      continue;
    }

    // Reached with a complete reply that is not being followed; only the expected status counts as
    // success.
    if (status != request.expectedStatus) {
      return fail(Format("Failure response code from backend (%s): %ld %s",
                         RedactUrl(StringValue("TARNEL_HOST")).c_str(), status,
                         reasonPhrase(status)));
    }
    break;
  }

  LogDebug(child.ctx, Format("Received response (body size %zu bytes)", body->size()));
  ReleaseDeadline(child);
  return true;
}

}  // namespace tarnel
