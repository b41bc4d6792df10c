// SPDX-License-Identifier: Apache-2.0
#include "transport_scripted.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace tarnel {

namespace {

struct Script {
  std::vector<scripted::Reply> replies;
  scripted::TrustFiles trust;
  size_t next = 0;
  std::vector<scripted::Seen> seen;
  TransportClock::duration elapsed{};
};

Script& script() {
  static Script instance;
  return instance;
}

void advance(TransportClock::duration by) { script().elapsed += by; }

std::string statusLine(long status) { return "HTTP/1.1 " + std::to_string(status) + "\r\n"; }

// Where a sink stopped the transfer: the library's error for that.
HopFailure stopped() {
  return HopFailure{HopFailureKind::kOther, "Failure writing output to destination"};
}

HopFailure timedOut(scripted::Milliseconds after) {
  return HopFailure{HopFailureKind::kTimedOut,
                    "Operation timed out after " + std::to_string(after.count()) + " milliseconds"};
}

}  // namespace

struct Transport {};

void TransportDeleter::operator()(Transport* transport) const noexcept { delete transport; }

TransportClock::time_point TransportNow() {
  return TransportClock::time_point{} + script().elapsed;
}

TransportHandle OpenTransport(const TransportSetup& /*setup*/) {
  return TransportHandle(new Transport);
}

bool AimTransport(Transport& /*transport*/, const RequestTarget& target, std::string* reason) {
  Script& s = script();
  scripted::Seen seen;
  seen.url = target.url;
  s.seen.push_back(seen);
  if (s.next < s.replies.size() && !s.replies[s.next].refuseUrl.empty()) {
    *reason = s.replies[s.next++].refuseUrl;
    return false;
  }
  return true;
}

HopReport PerformHop(Transport& /*transport*/, const HopRequest& request, const HopSinks& sinks) {
  Script& s = script();
  scripted::Seen& seen = s.seen.back();
  seen.method = request.method;
  seen.hasBody = request.hasBody;
  seen.body = request.hasBody ? std::string(request.body) : "";
  seen.credentials = request.credentials;
  seen.proxy = request.proxy;
  seen.proxyCredentials = request.proxyCredentials;
  seen.trustGiven = request.trust != nullptr;
  if (request.trust != nullptr) seen.trust = *request.trust;
  seen.timeout = request.timeout;
  seen.performed = true;

  HopReport report;
  if (s.next >= s.replies.size()) {
    report.failure = HopFailure{HopFailureKind::kOther, "no reply scripted for this hop"};
    return report;
  }
  const scripted::Reply& reply = s.replies[s.next++];
  report.http2 = reply.http2;
  report.streamEnded = reply.streamEnded;
  report.closeAlert = reply.closeAlert;
  const scripted::Milliseconds timeout = request.timeout;
  if (!reply.replied) {
    report.failure = reply.failure;
    return report;
  }
  if (reply.wait > timeout) {
    advance(timeout);
    report.failure = timedOut(timeout);
    return report;
  }
  advance(reply.wait);
  for (const long status : reply.interim) {
    report.status = status;
    if (!sinks.headerLine(statusLine(status)) || !sinks.headEnd(status, -1)) {
      report.failure = stopped();
      return report;
    }
  }
  report.status = reply.status;
  if (!sinks.headerLine(reply.statusLine.empty() ? statusLine(reply.status) : reply.statusLine)) {
    report.failure = stopped();
    return report;
  }
  for (const std::string& header : reply.headers) {
    if (!sinks.headerLine(header + "\r\n")) {
      report.failure = stopped();
      return report;
    }
  }
  if (!reply.headEnds) {
    report.failure = reply.failure;
    return report;
  }
  if (!sinks.headEnd(reply.status, reply.length)) {
    report.failure = stopped();
    return report;
  }
  if (reply.wait + reply.bodyWait > timeout) {
    advance(timeout - reply.wait);
    report.failure = timedOut(timeout);
    return report;
  }
  advance(reply.bodyWait);
  for (const std::string_view piece : reply.body) {
    if (!sinks.bodyPiece(piece)) {
      report.failure = stopped();
      return report;
    }
  }
  if (!reply.trailers.empty()) {
    for (const std::string& trailer : reply.trailers) {
      if (!sinks.headerLine(trailer + "\r\n")) {
        report.failure = stopped();
        return report;
      }
    }
    if (!sinks.headEnd(reply.status, reply.length)) {
      report.failure = stopped();
      return report;
    }
  }
  report.failure = reply.failure;
  return report;
}

SystemTrustStore FindSystemTrustStore() { return script().trust.system; }

std::string UnreadableTrustPath(const char* /*certFileEnv*/, const char* /*certDirEnv*/) {
  return script().trust.unreadable;
}

bool ResolveLocation(const std::string& base, const std::string& location, std::string* resolved) {
  if (location.find(' ') != std::string::npos) return false;
  const size_t colon = location.find(':');
  const bool hasScheme =
      colon != std::string::npos && colon > 0 && std::isalpha(location[0]) != 0 &&
      std::all_of(location.begin(), location.begin() + static_cast<std::ptrdiff_t>(colon),
                  [](char c) { return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.'; });
  if (hasScheme) {
    *resolved = location;
    return true;
  }
  const size_t schemeEnd = base.find("://");
  if (schemeEnd == std::string::npos) return false;
  if (location.starts_with("//")) {
    *resolved = base.substr(0, schemeEnd + 1) + location;
    return true;
  }
  const size_t pathStart = std::min(base.find('/', schemeEnd + 3), base.size());
  if (location.starts_with('/')) {
    *resolved = base.substr(0, pathStart) + location;
    return true;
  }
  const std::string path = base.substr(0, std::min(base.find_first_of("?#"), base.size()));
  const size_t lastSlash = path.rfind('/');
  *resolved = (lastSlash < pathStart ? path + "/" : path.substr(0, lastSlash + 1)) + location;
  return true;
}

namespace scripted {

void Play(std::vector<Reply> replies, TrustFiles trust) {
  Script fresh;
  fresh.replies = std::move(replies);
  fresh.trust = std::move(trust);
  script() = std::move(fresh);
}

const std::vector<Seen>& SeenHops() { return script().seen; }

}  // namespace scripted

}  // namespace tarnel
