// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace tarnel {

// An HTTP/2 reply is whole only where the service ended its stream: the HTTP library takes a
// reset with NO_ERROR for the end of a body of no announced length, so the decoded frames are
// watched on their way to it.
struct Http2ReplyWatch {
  int32_t replyStream = 0;  // the stream of the reply being received; 0 before its head
  bool ended = false;       // the service ended that stream
};

bool Http2ReplyStreamEnded(const Http2ReplyWatch& watch);

// Of the transfer that the HTTP library gave as a stream's user data; defined by the transport.
Http2ReplyWatch* Http2WatchOfTransfer(void* streamUserData);

}  // namespace tarnel
