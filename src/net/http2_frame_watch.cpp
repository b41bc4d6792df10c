// SPDX-License-Identifier: Apache-2.0
#include "net/http2_frame_watch.h"

#include <dlfcn.h>
#include <nghttp2/nghttp2.h>

#include <cstdlib>

namespace tarnel {

namespace {

// The HTTP library's own callback for decoded frames. The registration below receives it with
// nowhere else to keep it: the callbacks are an opaque record and the session's user data is the
// library's. The library registers the same function for every session.
nghttp2_on_frame_recv_callback libraryOnFrame = nullptr;

int onFrame(nghttp2_session* session, const nghttp2_frame* frame, void* userData) {
  const nghttp2_frame_hd& head = frame->hd;
  // Frames of the connection itself (stream 0) and of streams without a transfer (refused
  // pushes) belong to no reply.
  Http2ReplyWatch* watch =
      head.stream_id == 0
          ? nullptr
          : Http2WatchOfTransfer(nghttp2_session_get_stream_user_data(session, head.stream_id));
  if (watch != nullptr) {
    // The first head of a reply opens it; pushed streams and interim heads do not.
    if (head.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_RESPONSE) {
      watch->replyStream = head.stream_id;
      watch->ended = false;
    }
    if (head.stream_id == watch->replyStream && (head.flags & NGHTTP2_FLAG_END_STREAM) != 0 &&
        (head.type == NGHTTP2_DATA || head.type == NGHTTP2_HEADERS)) {
      watch->ended = true;
    }
  }
  return libraryOnFrame != nullptr ? libraryOnFrame(session, frame, userData) : 0;
}

}  // namespace

bool Http2ReplyStreamEnded(const Http2ReplyWatch& watch) {
  return watch.replyStream != 0 && watch.ended;
}

}  // namespace tarnel

// The HTTP library registers its frame callback with the HTTP/2 library through this function
// as it opens each HTTP/2 connection. Defined here, in the program, it takes the place of the
// HTTP/2 library's own (for the linked-in HTTP library at link time, for the system's shared one
// at load time): it puts tarnel's callback in front of the library's, and registers that
// through the HTTP/2 library's function.
extern "C" void nghttp2_session_callbacks_set_on_frame_recv_callback(
    nghttp2_session_callbacks* cbs, nghttp2_on_frame_recv_callback on_frame_recv_callback) {
  using Setter = void (*)(nghttp2_session_callbacks*, nghttp2_on_frame_recv_callback);
  static const auto setter = reinterpret_cast<Setter>(
      dlsym(RTLD_NEXT, "nghttp2_session_callbacks_set_on_frame_recv_callback"));
  if (setter == nullptr) std::abort();  // the HTTP/2 library is linked: never
  tarnel::libraryOnFrame = on_frame_recv_callback;
  setter(cbs, tarnel::onFrame);
}
