// SPDX-License-Identifier: Apache-2.0
#include "net/http2_frame_watch.h"

#include <dlfcn.h>
#include <nghttp2/nghttp2.h>

#include <cstdlib>

namespace tarnel {

namespace {

// The HTTP library's own, the same for every session: there is nowhere else to keep it.
nghttp2_on_frame_recv_callback libraryOnFrame = nullptr;

int onFrame(nghttp2_session* session, const nghttp2_frame* frame, void* userData) {
  const nghttp2_frame_hd& head = frame->hd;
  // Stream 0 is the connection's; a refused push has no transfer.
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

// Defined in the program, this takes the place of the HTTP/2 library's own, through which the
// HTTP library registers its frame callback: tarnel's goes in front of it.
extern "C" void nghttp2_session_callbacks_set_on_frame_recv_callback(
    nghttp2_session_callbacks* cbs, nghttp2_on_frame_recv_callback on_frame_recv_callback) {
  using Setter = void (*)(nghttp2_session_callbacks*, nghttp2_on_frame_recv_callback);
  static const auto setter = reinterpret_cast<Setter>(
      dlsym(RTLD_NEXT, "nghttp2_session_callbacks_set_on_frame_recv_callback"));
  if (setter == nullptr) std::abort();  // the HTTP/2 library is linked: never
  tarnel::libraryOnFrame = on_frame_recv_callback;
  setter(cbs, tarnel::onFrame);
}
