// SPDX-License-Identifier: Apache-2.0
// The exchange's own logic against scripted hops (transport_scripted.h): redirects, the
// deadline across hops, the proxy per hop, and the rules by which a reply counts.
#include "net/exchange.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/hints.h"
#include "cli/service_base.h"
#include "gzip_member.h"
#include "net/reply_body.h"
#include "transport_scripted.h"

namespace tarnel {
namespace {

using scripted::Milliseconds;
using scripted::Reply;
using scripted::Seen;
using std::chrono::seconds;

constexpr const char* kBase = "http://svc.test";
constexpr std::string_view kData = "the data";

// An exchange as a command runs it: the request, and the base URL that its failure line names.
struct Call {
  std::string base;
  ExchangeRequest request;
};

struct Outcome {
  bool ok = false;
  std::string body;
  ExchangeFailure failure;
  std::string line;  // the ERROR line that the commands write for `failure`
};

std::string lineOf(const Call& call, const ExchangeFailure& failure) {
  const ServiceBase base = MakeServiceBase(call.base, "https://tarnel.example");
  return ExchangeFailureLine(failure, base, FindBaseUrlProblems(call.base), {});
}

Outcome run(const Call& call, std::vector<Reply> replies, const NetworkEnvironment& network = {},
            const DeadlineSteps& steps = {}, scripted::TrustFiles trust = {}) {
  scripted::Play(std::move(replies), std::move(trust));
  Outcome outcome;
  outcome.ok = RunExchange(call.request, network, &outcome.body, &outcome.failure, steps);
  if (!outcome.ok) outcome.line = lineOf(call, outcome.failure);
  return outcome;
}

HopUrl hopUrl(const std::string& text) {
  std::optional<HopUrl> url = ParseHopUrl(text);
  EXPECT_TRUE(url) << text;
  return url ? *url : HopUrl{};
}

Call getRequest(const std::string& base = kBase, const std::string& id = "abc") {
  return {base, ExchangeRequest{"GET", hopUrl(base + "/api/data/" + id), "", false, 200}};
}

Call postRequest(const std::string& base = kBase) {
  return {base, ExchangeRequest{"POST", hopUrl(base + "/api/data"), R"({"data":"x"})", true, 201}};
}

// The proxy variable `name` ("HTTP_PROXY" or "HTTPS_PROXY") set to `value`.
NetworkEnvironment withProxy(const std::string& name, const std::string& value,
                             const std::string& noProxy = "") {
  NetworkEnvironment network;
  ProxyEnvironment& proxies = network.proxies;
  (name == "HTTP_PROXY" ? proxies.httpProxy : proxies.httpsProxy) = value;
  (name == "HTTP_PROXY" ? proxies.httpVariable : proxies.httpsVariable) = name;
  proxies.noProxy = noProxy;
  return network;
}

Reply ok(std::string_view body = kData, long status = 200) {
  Reply r;
  r.status = status;
  r.headers = {"Content-Length: " + std::to_string(body.size())};
  r.length = static_cast<long long>(body.size());
  r.body = {body};
  return r;
}

Reply redirect(long status, const std::string& location) {
  Reply r;
  r.status = status;
  r.headers = {"Location: " + location, "Content-Length: 5"};
  r.length = 5;
  r.body = {"moved"};
  return r;
}

std::string sendLine(const std::string& method, const std::string& url, const std::string& why) {
  return "Failed making api request: " + method + " \"" + url + "\": " + why;
}

std::string readLine(const std::string& url, const std::string& why) {
  return "Failed to make api request: GET \"" + url + "\": " + why;
}

TEST(Exchange, RedirectsChangeTheMethodOrKeepIt) {
  // (status, the method and body of the hop after it)
  const struct {
    long status;
    const char* method;
    bool hasBody;
  } cases[] = {{301, "GET", false},
               {302, "GET", false},
               {303, "GET", false},
               {307, "POST", true},
               {308, "POST", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const Outcome out = run(postRequest(), {redirect(c.status, "/api/data/moved"), ok(kData, 201)});
    ASSERT_TRUE(out.ok) << out.line;
    EXPECT_EQ(out.body, kData);
    const std::vector<Seen>& seen = scripted::SeenHops();
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, R"({"data":"x"})");
    EXPECT_EQ(seen[1].url, "http://svc.test/api/data/moved");
    EXPECT_EQ(seen[1].method, c.method);
    EXPECT_EQ(seen[1].hasBody, c.hasBody);
    EXPECT_EQ(seen[1].body, c.hasBody ? R"({"data":"x"})" : "");
  }
}

TEST(Exchange, NineRedirectsAreFollowedAndTheTenthFails) {
  for (const int redirects : {9, 10}) {
    SCOPED_TRACE(redirects);
    std::vector<Reply> replies;
    replies.reserve(static_cast<size_t>(redirects) + 1);
    for (int hop = 0; hop < redirects; ++hop) {
      replies.push_back(redirect(301 + hop % 3, "hop" + std::to_string(hop + 1)));
    }
    replies.push_back(ok());
    const Outcome out = run(getRequest(kBase, "hop0"), replies);
    if (redirects == 9) {
      EXPECT_TRUE(out.ok) << out.line;
      EXPECT_EQ(scripted::SeenHops().size(), 10U);
    } else {
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.line,
                sendLine("GET", "http://svc.test/api/data/hop9", "stopped after 10 redirects"));
      EXPECT_EQ(scripted::SeenHops().size(), 10U);
    }
  }
}

TEST(Exchange, RedirectsThatAreNotFollowed) {
  const std::string from = "http://svc.test/api/data/abc";
  // (base, redirect reply, the failure line, the hops aimed at)
  const struct {
    const char* name;
    std::string base;
    Reply reply;
    std::string line;
    size_t hops;
  } cases[] = {
      {"https to http", "https://svc.test", redirect(302, "http://svc.test/api/data/abc"),
       sendLine("GET", "https://svc.test/api/data/abc",
                "the redirect to \"http://svc.test/api/data/abc\" is refused: it leaves https "
                "for http"),
       1},
      {"another scheme", kBase, redirect(307, "ftp://svc.test/x"),
       sendLine("GET", "ftp://svc.test/x", "unsupported protocol scheme \"ftp\""), 1},
      {"unusable location", kBase, redirect(302, "a b"),
       sendLine("GET", from, "the redirect location \"a b\" cannot be used"), 1},
      // Refused at the first hop, not sent on with the character percent-encoded.
      {"a control character in the location", kBase,
       redirect(302,
                "/api/data/a\x01"
                "b"),
       sendLine("GET", from, "the redirect location \"/api/data/a\\x01b\" cannot be used"), 1},
      {"a tab inside the location", kBase, redirect(302, "/api/data/a\tb"),
       sendLine("GET", from, "the redirect location \"/api/data/a\\tb\" cannot be used"), 1},
      {"DEL in the location", kBase, redirect(302, "/api/data/ab\x7f"),
       sendLine("GET", from, "the redirect location \"/api/data/ab\\x7f\" cannot be used"), 1},
      {"no location", kBase, ok("x", 302),
       "Failure response code from backend (http://svc.test): 302 Found", 1},
      {"a status that is not followed", kBase, redirect(300, "/api/data/other"),
       "Failure response code from backend (http://svc.test): 300 Multiple Choices", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = run(getRequest(c.base), {c.reply, ok()});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.line, c.line);
    EXPECT_EQ(scripted::SeenHops().size(), c.hops);
  }
}

TEST(Exchange, FragmentOnlyLocationRequestsTheSameUrlAgain) {
  const Outcome out = run(getRequest(), {redirect(302, "#part"), ok()});
  ASSERT_TRUE(out.ok) << out.line;
  const std::vector<Seen>& seen = scripted::SeenHops();
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[1].url, seen[0].url);
}

TEST(Exchange, CredentialsGoOnlyToTheUrlThatNamesThem) {
  const std::string base = "http://user:s3cret@svc.test";
  // A relative location keeps the URL's user information; another host's URL names none.
  const Outcome out = run(getRequest(base), {redirect(302, "/api/data/two"),
                                             redirect(302, "http://other.test/three"), ok()});
  ASSERT_TRUE(out.ok) << out.line;
  const std::vector<Seen>& seen = scripted::SeenHops();
  ASSERT_EQ(seen.size(), 3U);
  for (size_t hop = 0; hop < 2; ++hop) {
    EXPECT_TRUE(seen[hop].credentials.hasUser);
    EXPECT_EQ(seen[hop].credentials.user, "user");
    EXPECT_EQ(seen[hop].credentials.password, "s3cret");
  }
  EXPECT_EQ(seen[1].url, "http://svc.test/api/data/two");
  EXPECT_EQ(seen[2].url, "http://other.test/three");
  EXPECT_FALSE(seen[2].credentials.hasUser);
  EXPECT_EQ(seen[2].credentials.password, "");
}

TEST(Exchange, TheDeadlineCoversEveryStage) {
  const std::string url = "http://svc.test/api/data/abc";
  Reply slowBody = ok();
  slowBody.bodyWait = seconds(4);
  Reply late;
  late.wait = seconds(4);
  Reply timedOutInBody = ok();
  timedOutInBody.body = {};
  timedOutInBody.failure = {HopFailureKind::kTimedOut, "Operation timed out"};
  Reply slowRedirect = redirect(302, "next");
  slowRedirect.wait = Milliseconds(1500);
  const struct {
    const char* name;
    std::vector<Reply> replies;
    std::string line;
  } cases[] = {
      {"before the reply",
       {late},
       sendLine("GET", url, "deadline exceeded: no reply within 3 seconds")},
      {"in the body",
       {slowBody},
       readLine(url, "deadline exceeded: the reply body did not arrive within 3 seconds")},
      {"reported by the library in the body",
       {timedOutInBody},
       readLine(url, "deadline exceeded: the reply body did not arrive within 3 seconds")},
      {"used up before a hop",
       {slowRedirect, slowRedirect, ok()},
       sendLine("GET", "http://svc.test/api/data/next",
                "deadline exceeded: no reply within 3 seconds")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = run(getRequest(), c.replies);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.line, c.line);
    EXPECT_EQ(out.failure.status, 0);
    EXPECT_EQ(out.body.find(kData), std::string::npos);
  }
  // Each hop was given what was left: the third, nothing, and it was not sent.
  const std::vector<Seen>& seen = scripted::SeenHops();
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen[0].timeout, seconds(3));
  EXPECT_EQ(seen[1].timeout, Milliseconds(1500));
  EXPECT_FALSE(seen[2].performed);
}

TEST(Exchange, TellsTheLineThatTheDeadlineWouldEndTheRunWithAtEachStep) {
  const Call call = getRequest();
  std::vector<std::string> told;
  std::vector<TransportClock::time_point> deadlines;
  const DeadlineSteps steps = [&](TransportClock::time_point deadline,
                                  const ExchangeFailure& atDeadline) {
    deadlines.push_back(deadline);
    told.push_back(lineOf(call, atDeadline));
  };
  Reply slowRedirect = redirect(302, "next");
  slowRedirect.wait = Milliseconds(1500);
  const Outcome out = run(call, {slowRedirect, ok()}, {}, steps);
  ASSERT_TRUE(out.ok) << out.line;
  // As the run begins, as the next hop is aimed at, and once its body is awaited; a redirect's
  // body is not.
  const std::string next = "http://svc.test/api/data/next";
  EXPECT_EQ(told, std::vector<std::string>(
                      {sendLine("GET", "http://svc.test/api/data/abc",
                                "deadline exceeded: no reply within 3 seconds"),
                       sendLine("GET", next, "deadline exceeded: no reply within 3 seconds"),
                       readLine(next,
                                "deadline exceeded: the reply body did not arrive within 3 "
                                "seconds")}));
  // One deadline for the run, from its start on the transport's clock.
  EXPECT_EQ(deadlines,
            std::vector<TransportClock::time_point>(3, TransportClock::time_point{} + seconds(3)));
}

TEST(Exchange, EachHopGoesThroughItsOwnProxy) {
  const Outcome out =
      run(getRequest(),
          {redirect(302, "http://direct.test/one"), redirect(302, "https://svc.test/two"),
           redirect(302, "https://svc.test/three"), ok()},
          withProxy("HTTP_PROXY", "http://pu:px-s3cret@proxy.test:3128", "direct.test"));
  ASSERT_TRUE(out.ok) << out.line;
  const std::vector<Seen>& seen = scripted::SeenHops();
  ASSERT_EQ(seen.size(), 4U);
  EXPECT_EQ(seen[0].proxy, "http://proxy.test:3128");
  EXPECT_TRUE(seen[0].proxyCredentials.hasUser);
  EXPECT_EQ(seen[0].proxyCredentials.user, "pu");
  EXPECT_EQ(seen[0].proxyCredentials.password, "px-s3cret");
  EXPECT_EQ(seen[1].proxy, "");  // NO_PROXY names the host
  EXPECT_FALSE(seen[1].proxyCredentials.hasUser);
  EXPECT_EQ(seen[2].proxy, "");  // no https proxy is set
  // The trust store is handed over once, with the first https hop.
  EXPECT_EQ(std::vector<bool>(
                {seen[0].trustGiven, seen[1].trustGiven, seen[2].trustGiven, seen[3].trustGiven}),
            std::vector<bool>({false, false, true, false}));
}

TEST(Exchange, AnHttpsProxyIsGivenTheTrustStoreForAPlainHop) {
  const Outcome out = run(getRequest(), {redirect(302, "https://svc.test/two"), ok()},
                          withProxy("HTTP_PROXY", "https://proxy.test:3128"));
  ASSERT_TRUE(out.ok) << out.line;
  const std::vector<Seen>& seen = scripted::SeenHops();
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0].proxy, "https://proxy.test:3128");
  EXPECT_EQ(std::vector<bool>({seen[0].trustGiven, seen[1].trustGiven}),
            std::vector<bool>({true, false}));
}

TEST(Exchange, SendFailuresNameTheHopAndWhatToDo) {
  const std::string url = "http://svc.test/api/data/abc";
  Reply viaProxy;
  viaProxy.replied = false;
  viaProxy.failure = {
      HopFailureKind::kConnect,
      "Failed to connect to proxy.test port 3128 as pu:px-s3cret: Connection refused"};
  Reply refused = viaProxy;
  refused.failure = {HopFailureKind::kConnect, "Failed to connect to svc.test port 80", 0, 0,
                     ECONNREFUSED};
  Reply urlRefused;
  urlRefused.refuseUrl = "the HTTP library reads the host as \"evil.test\"";
  Reply brokenBody = ok();
  brokenBody.body = {"the d"};
  brokenBody.failure = {HopFailureKind::kReceive, "Recv failure: Connection reset by peer"};
  const struct {
    const char* name;
    const char* proxy;
    Reply reply;
    std::string line;
  } cases[] = {
      {"proxy not reached", "http://pu:px-s3cret@proxy.test:3128", viaProxy,
       sendLine("GET", url,
                "Failed to connect to proxy.test port 3128 as pu:xxxxx: Connection refused; the "
                "proxy named by HTTP_PROXY could not be reached")},
      {"nothing listens", nullptr, refused,
       sendLine("GET", url,
                "Failed to connect to svc.test port 80; nothing listens at svc.test:80: check "
                "that the service runs, or TARNEL_HOST")},
      {"URL read otherwise", nullptr, urlRefused,
       sendLine("GET", url, "the HTTP library reads the host as \"evil.test\"")},
      {"broken in the body", nullptr, brokenBody,
       readLine(url, "Recv failure: Connection reset by peer")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out =
        run(getRequest(), {c.reply},
            c.proxy != nullptr ? withProxy("HTTP_PROXY", c.proxy) : NetworkEnvironment{});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.line, c.line);
  }
}

TEST(Exchange, ReadsNoVariableOfItsOwn) {
  // setenv in a single-threaded test program.
  ASSERT_EQ(setenv("HTTP_PROXY", "http://proxy.test:3128", 1), 0);  // NOLINT
  ASSERT_EQ(setenv("SSL_CERT_FILE", "/nonexistent", 1), 0);         // NOLINT
  const Outcome out = run(getRequest(), {redirect(302, "https://svc.test/two"), ok()});
  unsetenv("HTTP_PROXY");     // NOLINT(concurrency-mt-unsafe)
  unsetenv("SSL_CERT_FILE");  // NOLINT(concurrency-mt-unsafe)
  ASSERT_TRUE(out.ok) << out.line;
  const std::vector<Seen>& seen = scripted::SeenHops();
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0].proxy, "");
  // The system's store as the transport found it; the hashed directory alone.
  EXPECT_EQ(seen[1].trust.caFile, "");
  EXPECT_EQ(seen[1].trust.caPath, "/scripted/certs");
}

TEST(Exchange, AnUnknownAuthorityIsHintedAtWithWhatTheTransportFoundUnreadable) {
  Reply refused;
  refused.replied = false;
  refused.failure = {HopFailureKind::kPeerVerification, "SSL certificate problem"};
  refused.failure.verifyResult = 20;  // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
  NetworkEnvironment network;
  network.certFile = "/gone.pem";
  scripted::TrustFiles trust;
  trust.unreadable =
      "SSL_CERT_FILE names \"/gone.pem\", which cannot be read: No such file or directory";
  const Outcome out = run(getRequest("https://svc.test"), {refused}, network, {}, trust);
  EXPECT_EQ(out.line, sendLine("GET", "https://svc.test/api/data/abc",
                               "SSL certificate problem; " + trust.unreadable));
  EXPECT_EQ(scripted::SeenHops()[0].trust.caFile, "/gone.pem");
}

TEST(Exchange, UnexpectedStatusNamesTheBaseWithItsPasswordMasked) {
  const std::string base = "http://user:s3cret@svc.test/pre";
  Reply notFound = ok("gone", 404);
  const Outcome out = run(getRequest(base), {notFound});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.line,
            "Failure response code from backend (http://user:xxxxx@svc.test/pre): 404 Not Found");
  EXPECT_EQ(out.failure.status, 404);
}

// A reply with these headers, its body in one piece and its length framed by the library only
// where a Content-Length is among them.
Reply withHeaders(std::vector<std::string> headers, std::string_view body) {
  Reply r;
  r.headers = std::move(headers);
  r.body = {body};
  for (const std::string& header : r.headers) {
    if (header.starts_with("Content-Length: ")) r.length = std::stoll(header.substr(16));
  }
  return r;
}

TEST(Exchange, RepliesThatDoNotCount) {
  static const std::string member = GzipMember(std::string(2000, 'x') + "SECRET");
  static const std::string half = member.substr(0, member.size() / 2);
  // Past the limit in one piece, refused before any of it is read: its memory is never touched.
  static const std::unique_ptr<char[]> oversized(new char[kMaxBodySize + 1]);
  Reply closeDelimited = withHeaders({}, kData);
  // Where the library reports such a close itself, the program's rule words it all the same.
  Reply closeReported = withHeaders({}, kData);
  closeReported.failure.kind = HopFailureKind::kOther;
  closeReported.failure.text =
      "OpenSSL SSL_read: OpenSSL/3.5.1: error:0A000126:SSL routines::unexpected eof while "
      "reading, errno 0";
  closeReported.failure.tlsError = 0x0A000126;
  Reply http2Reset = withHeaders({}, kData);
  http2Reset.http2 = true;
  http2Reset.streamEnded = false;
  Reply http2Short = withHeaders({"Content-Length: 20"}, kData);
  http2Short.http2 = true;
  Reply noBody;
  noBody.headEnds = false;
  // The library cannot hold a length above 2^63 - 1 and would read such a body to the close.
  Reply hugeLength = withHeaders({}, kData);
  hugeLength.headers = {"Content-Length: 9223372036854775808"};
  Reply hugeLengthWithAlert = hugeLength;
  hugeLengthWithAlert.closeAlert = true;
  const struct {
    const char* name;
    std::string base;
    Reply reply;
    std::string why;
  } cases[] = {
      {"conflicting lengths", kBase, withHeaders({"Content-Length: 7", "Content-Length: 8"}, kData),
       "the reply has conflicting Content-Length headers"},
      {"conflicting lengths in one header", kBase, withHeaders({"Content-Length: 8, 7"}, kData),
       "the reply has conflicting Content-Length headers"},
      {"transfer coding", kBase, withHeaders({"Transfer-Encoding: gzip, chunked"}, kData),
       "the reply is in a transfer coding that was not asked for: \"gzip, chunked\""},
      {"content coding", kBase, withHeaders({"Content-Encoding: br"}, kData),
       "the reply is in an encoding that was not asked for: \"br\""},
      {"gzip twice", kBase,
       withHeaders({"Content-Encoding: gzip", "Content-Encoding: gzip"}, member),
       "the reply is gzip-encoded more than once"},
      {"gzip incomplete", kBase, withHeaders({"Content-Encoding: gzip"}, half),
       "the gzip data is incomplete"},
      {"size limit", kBase, withHeaders({}, std::string_view(oversized.get(), kMaxBodySize + 1)),
       "the reply body is larger than " + std::to_string(kMaxBodySize) + " bytes"},
      {"close without the TLS close alert", "https://svc.test", closeDelimited,
       "the connection ended without the TLS close alert, so the reply may be cut short"},
      {"the library reports the close without the alert", "https://svc.test", closeReported,
       "the connection ended without the TLS close alert, so the reply may be cut short"},
      {"HTTP/2 stream reset without a length", "https://svc.test", http2Reset,
       "the stream was reset before the reply ended, so the reply is cut short"},
      {"HTTP/2 stream reset before its length", "https://svc.test", http2Short,
       "the stream was reset before the reply ended, so the reply is cut short"},
      {"no body", kBase, noBody, "the reply has no body"},
      {"a length the library cannot hold", kBase, hugeLength,
       "the reply's Content-Length is too large to be received"},
      {"a length the library cannot hold, closed with the TLS close alert", "https://svc.test",
       hugeLengthWithAlert, "the reply's Content-Length is too large to be received"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = run(getRequest(c.base), {c.reply});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.line, readLine(c.base + "/api/data/abc", c.why));
    EXPECT_EQ(out.failure.status, 0);
  }
}

TEST(Exchange, ForbiddenFormsInAFieldThatDecidesTheReplyRefuseIt) {
  static const std::string member = GzipMember(kData);
  const struct {
    const char* name;
    std::string base;
    Reply reply;
    std::string why;
  } cases[] = {
      {"folded coding", kBase, withHeaders({"Content-Encoding:", " gzip"}, member),
       "the reply's Content-Encoding header is folded onto another line, a form that is not "
       "allowed"},
      {"folded framing", kBase, withHeaders({"Transfer-Encoding:", "\tchunked"}, kData),
       "the reply's Transfer-Encoding header is folded onto another line, a form that is not "
       "allowed"},
      {"blank before a colon", kBase, withHeaders({"Content-Encoding : gzip"}, member),
       "the reply's Content-Encoding header has a blank before its colon, a form that is not "
       "allowed"},
      {"tab before a colon", kBase, withHeaders({"content-length\t: 8"}, kData),
       "the reply's content-length header has a blank before its colon, a form that is not "
       "allowed"},
      {"folded location", kBase, withHeaders({"Location:", " /elsewhere"}, kData),
       "the reply's Location header is folded onto another line, a form that is not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = run(getRequest(c.base), {c.reply});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.line, sendLine("GET", c.base + "/api/data/abc", c.why));
  }
}

TEST(Exchange, RepliesThatCount) {
  static const std::string member = GzipMember(kData);
  Reply closeWithAlert = withHeaders({}, kData);
  closeWithAlert.closeAlert = true;
  Reply chunked = withHeaders({"Transfer-Encoding: chunked"}, kData);
  Reply http2 = withHeaders({}, kData);
  http2.http2 = true;
  http2.streamEnded = true;
  // The library ends the transfer at the length, before an empty frame that ends the stream.
  Reply http2Length = ok();
  http2Length.http2 = true;
  Reply folded = ok();
  folded.headers.insert(folded.headers.begin(), {"X-Note: a", " folded note", "X-Other : b"});
  Reply interim = ok();
  interim.interim = {100, 103};
  Reply trailers = withHeaders({"Transfer-Encoding: chunked"}, kData);
  trailers.trailers = {"HTTP/1.1 302 Found: x", "Location: /api/data/evil"};
  Reply pieces = withHeaders({"Content-Encoding: gzip"}, "");
  pieces.body = {std::string_view(member).substr(0, 5), std::string_view(member).substr(5)};
  const struct {
    const char* name;
    std::string base;
    Reply reply;
  } cases[] = {
      {"identity", kBase, ok()},
      {"gzip in pieces", kBase, pieces},
      {"gzip, any letter case", kBase, withHeaders({"Content-Encoding: GZIP"}, member)},
      {"empty gzip", "https://svc.test",
       withHeaders({"Content-Encoding: gzip", "Content-Length: 0"}, "")},
      {"close-delimited over http", kBase, withHeaders({}, kData)},
      {"close-delimited over https with the close alert", "https://svc.test", closeWithAlert},
      {"chunked over https without the close alert", "https://svc.test", chunked},
      {"length over https without the close alert", "https://svc.test", ok()},
      {"HTTP/2 stream ended", "https://svc.test", http2},
      {"HTTP/2 length met, the stream's end unseen", "https://svc.test", http2Length},
      {"forbidden forms in fields that decide nothing", kBase, folded},
      {"interim heads before the final one", kBase, interim},
      {"trailers that look like a redirect", kBase, trailers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = run(getRequest(c.base), {c.reply});
    ASSERT_TRUE(out.ok) << out.line;
    EXPECT_EQ(out.body, c.name == std::string("empty gzip") ? "" : kData);
    EXPECT_EQ(scripted::SeenHops().size(), 1U);
  }
}

TEST(Exchange, StatusLinesAreReadByTheProgramsOwnRules) {
  // (the final head's status line, with the status the library read from it; whether it stands)
  const struct {
    const char* line;
    long status;
    bool stands;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", 200, true},
      {"HTTP/1.0 200 Fine by us\r\n", 200, true},
      {"HTTP/1.1 200 \r\n", 200, true},
      {"HTTP/1.1 200\r\n", 200, true},
      {"HTTP/2 200 \r\n", 200, true},
      {"HTTP/1.1 200 OK\n", 200, true},
      {"HTTP/1.1 200 \xc3\xa9t\xc3\xa9\r\n", 200, true},
      {"HTTP/1.1 20 OK\r\n", 20, false},
      {"HTTP/1.1 2000 OK\r\n", 200, false},
      {"HTTP/1.1 200OK\r\n", 200, false},
      {"HTTP/1.1 2x0 OK\r\n", 200, false},
      {"HTTP/1.1  200 OK\r\n", 200, false},
      {"HTTP/1.1 200 O\x01K\r\n", 200, false},
      {"HTTP/1.1 200 OK\r\r\n", 200, false},
      {"HTTP/1.1 200 OK\x7f\r\n", 200, false},
      {"HTTP/1.1\t200 OK\r\n", 200, false},
      {"HTTP/11 200 OK\r\n", 200, false},
      {"HTTP/1.x 200 OK\r\n", 200, false},
      {"HTTPS/1.1 200 OK\r\n", 200, false},
      {"http/1.1 200 OK\r\n", 200, false},
      {"ICY 200 OK\r\n", 200, false},
      {"200 OK\r\n", 200, false},
      // The library must have read the same status.
      {"HTTP/1.1 201 Created\r\n", 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Reply reply = ok();
    reply.status = c.status;
    reply.statusLine = c.line;
    const Outcome out = run(getRequest(), {reply});
    EXPECT_EQ(out.ok, c.stands) << out.line;
    if (!c.stands) {
      // A send failure, never a status or a success: the line names what arrived.
      EXPECT_EQ(out.failure.step, ExchangeStep::kSend);
      EXPECT_TRUE(out.line.starts_with("Failed making api request: GET ")) << out.line;
    }
  }
  Reply bad = ok();
  bad.statusLine = "HTTP/1.1 2000 OK\r\n";
  EXPECT_EQ(run(getRequest(), {bad}).line,
            sendLine("GET", "http://svc.test/api/data/abc",
                     "malformed HTTP status line \"HTTP/1.1 2000 OK\""));
  bad.statusLine = "HTTP/1.1 201 Created\r\n";
  EXPECT_EQ(run(getRequest(), {bad}).line,
            sendLine("GET", "http://svc.test/api/data/abc",
                     "the reply's status line gives 201, the HTTP library read 200"));
}

TEST(Exchange, TheStatusComesFromTheStatusLineOnly) {
  // A redirect with a header line that looks like a status line is still a redirect.
  Reply moved = redirect(302, "/api/data/abc");
  moved.headers.insert(moved.headers.begin(), "HTTP/1.1 200 OK: x");
  const Outcome out = run(getRequest(kBase, "moved"), {moved, ok()});
  ASSERT_TRUE(out.ok) << out.line;
  EXPECT_EQ(out.body, kData);
  EXPECT_EQ(scripted::SeenHops().size(), 2U);
}

}  // namespace
}  // namespace tarnel
