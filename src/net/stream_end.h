// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace tarnel {

// Over HTTP/2 a reply's body ends where the service ends the reply's stream (a frame that
// carries END_STREAM); a stream reset before that cuts the body, whatever the reset's error
// code. The HTTP library takes a reset with NO_ERROR for the end of a body whose length was not
// announced, and says nothing of it, so the frames that the HTTP/2 library decodes for it are
// watched on the way, one exchange at a time.

// Forgets the frames seen so far; called before each request.
void ForgetHttp2Frames();

// Whether the stream of the last reply received over HTTP/2 since ForgetHttp2Frames was ended
// by the service.
bool Http2ReplyStreamEnded();

}  // namespace tarnel
