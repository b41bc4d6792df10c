// SPDX-License-Identifier: Apache-2.0
#pragma once

// The transport of src/net/transport.h played from a script, linked into a test in place of the
// HTTP library: each hop's reply is taken from a table, what each hop was asked is recorded, and
// the time is the script's own, so that a test runs in milliseconds with no socket.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "net/transport.h"
#include "net/trust_store.h"

namespace tarnel::scripted {

using Milliseconds = std::chrono::milliseconds;

// One hop's reply, and how its transfer ends.
struct Reply {
  std::string refuseUrl;      // not empty: the library refuses the hop's URL with this reason
  bool replied = true;        // false: no head arrives; the transfer ends with `failure`
  Milliseconds wait{0};       // until the head arrives; past the hop's timeout, the hop times out
  std::vector<long> interim;  // the statuses of interim heads before the final one
  long status = 200;          // the final head's
  std::string statusLine;     // not empty: the final head's status line, as sent, for `status`
  std::vector<std::string> headers;    // "Name: value"
  bool headEnds = true;                // false: the transfer ends within the final head
  long long length = -1;               // the body's length as the library frames it
  Milliseconds bodyWait{0};            // from the head to the body's end; times out likewise
  std::vector<std::string_view> body;  // the pieces
  std::vector<std::string> trailers;   // "Name: value", after the body
  HopFailure failure;                  // how the transfer ends after all of the above
  bool http2 = false;
  bool streamEnded = false;
  bool closeAlert = false;
};

// What a hop was asked.
struct Seen {
  std::string url;  // as aimed at (RequestTarget::url)
  std::string method;
  bool hasBody = false;
  std::string body;
  Credentials credentials;
  std::string proxy;
  Credentials proxyCredentials;
  bool trustGiven = false;
  TrustStore trust;
  Milliseconds timeout{0};
  bool performed = false;  // the request was sent (not only aimed at)
};

// What the transport's look at the file system for the trust store finds.
struct TrustFiles {
  SystemTrustStore system{"/scripted/ca-bundle.crt", "/scripted/certs"};
  std::string unreadable;  // what UnreadableTrustPath says, whatever it is given
};

// Plays `replies` to the hops to come, one each, on a clock that starts anew, with `trust` as
// the files found; forgets what earlier hops saw.
void Play(std::vector<Reply> replies, TrustFiles trust = {});

// What each hop since Play was asked, in order.
const std::vector<Seen>& SeenHops();

// Locations are resolved as URLs are (an absolute one as it is, "//" and "/" against the base's
// scheme and authority, others against the base's directory, without dot segments); one with a
// space in it cannot be used.

}  // namespace tarnel::scripted
