// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace tarnel {

// Over HTTP/2 a reply's body ends where the service ends the reply's stream (a frame that
// carries END_STREAM); a stream reset before that cuts the body, whatever the reset's error
// code. The HTTP library takes a reset with NO_ERROR for the end of a body whose length was not
// announced, and says nothing of it, so the frames that the HTTP/2 library decodes for it are
// watched on the way, each into the watch of the transfer whose stream it belongs to.

// What one transfer saw of its reply's stream.
struct Http2ReplyWatch {
  int32_t replyStream = 0;  // the stream of the reply being received; 0 before its head
  bool ended = false;       // the service ended that stream
};

// Whether the stream of the last reply that `watch` saw was ended by the service. Defined beside
// the frame watch, so that linking the transport, which asks this, links the watch too.
bool Http2ReplyStreamEnded(const Http2ReplyWatch& watch);

// The watch of the transfer that the HTTP library gave the HTTP/2 library as a stream's user
// data; null where there is none. Defined by the transport (transport_curl.cpp).
Http2ReplyWatch* Http2WatchOfTransfer(void* streamUserData);

}  // namespace tarnel
