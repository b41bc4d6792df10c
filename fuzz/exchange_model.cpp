// SPDX-License-Identifier: Apache-2.0
#include "exchange_model.h"

#include <chrono>
#include <cstdint>
#include <string_view>

#include "exchange_reading.h"

namespace fuzz {

namespace {

using tarnel::TransportError;
using tarnel::TransportFailure;
using tarnel::scripted::Milliseconds;
using tarnel::scripted::Reply;

// Longer than any deadline: a transfer that nothing ends.
constexpr Milliseconds kForever{600000};

// Used both for a head that was cut and for an HTTP/1.1 body that ends in a reset.
TransportError resetByPeer() {
  return {TransportFailure::kReceive, "Recv failure: Connection reset by peer"};
}

TransportError cutShort(long long remaining) {
  return {TransportFailure::kOther,
          "transfer closed with " + std::to_string(remaining) + " bytes remaining to read"};
}

TransportError streamNotClosed(std::string_view code) {
  return {TransportFailure::kOther, "HTTP/2 stream 1 was not closed cleanly: " + std::string(code)};
}

// LibraryReplies asks only for kinds other than kNone, so what reaches the return after the switch
// in practice is kUnresolved.
TransportError noReplyError(NoReply kind) {
  switch (kind) {
    case NoReply::kRefused: {
      TransportError error{TransportFailure::kConnect,
                           "Failed to connect to svc.test port 80 after 0 ms: Couldn't connect "
                           "to server"};
      error.osErrno = 111;
      return error;
    }
    case NoReply::kNothing:
      return {TransportFailure::kNothingReceived, "Empty reply from server"};
    case NoReply::kUnresolved:
    case NoReply::kNone:
      break;
  }
  return {TransportFailure::kResolveHost, "Could not resolve host: svc.test"};
}

// Cuts body data into the pieces that the reply hands over one at a time. The text itself lives in
// the deque, whose elements stay put as it grows; a vector would move its strings and leave the
// earlier pieces dangling.
class Pieces {
 public:
  Pieces(Reply* reply, size_t size, std::deque<std::string>* storage)
      : reply_(reply), size_(size), storage_(storage) {}
  void Add(std::string_view data) {
    // A size of 0 means one piece for the whole data; a size of 4 cuts 10 bytes into 4, 4 and 2.
    // Empty data adds no piece: the loop never starts, so a step of 0 does no harm.
    const size_t step = size_ == 0 ? data.size() : size_;
    for (size_t at = 0; at < data.size(); at += step) {
      storage_->emplace_back(data.substr(at, step));
      reply_->body.emplace_back(storage_->back());
    }
  }

 private:
  Reply* reply_;
  size_t size_;
  std::deque<std::string>* storage_;
};

// The value after "name:" where the line starts so; the library reads no other form.
bool fieldValue(const std::string& line, std::string_view name, std::string_view* value) {
  // The size is compared first, so that the index behind the name is within the line.
  // "Content-Length : 5" is turned down here, since a blank and not a colon follows the name.
  if (line.size() <= name.size() || line[name.size()] != ':' ||
      !SameIgnoringCase(std::string_view(line).substr(0, name.size()), name)) {
    return false;
  }
  *value = TrimOws(std::string_view(line).substr(name.size() + 1));
  return true;
}

// Its leading digits, as the library reads a length; -1 for none or above 2^63 - 1.
long long leadingNumber(std::string_view text) {
  long long value = 0;
  size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    const int digit = text[digits] - '0';
    // Checked before the multiplication, which would otherwise overflow a signed number. "12abc"
    // gives 12, while "abc" and "+5" give -1.
    if (value > (INT64_MAX - digit) / 10) return -1;
    value = value * 10 + digit;
  }
  return digits == 0 ? -1 : value;
}

void http1Body(const ScriptHop& hop, Reply* reply, std::deque<std::string>* storage) {
  long long length = -1;
  bool chunked = false;
  for (const std::string& line : hop.headers) {
    std::string_view value;
    if (fieldValue(line, "content-length", &value)) {
      const long long read = leadingNumber(value);
      // A value without a usable number leaves an earlier length standing; a later usable one
      // replaces it. "5" then "x" stays 5, "5" then "7" becomes 7.
      if (read >= 0) length = read;
    } else if (fieldValue(line, "transfer-encoding", &value)) {
      for (const std::string& coding : ListElements({std::string(value)})) {
        chunked = chunked || SameIgnoringCase(coding, "chunked");
      }
    }
  }
  Pieces pieces(reply, hop.pieceSize, storage);
  reply->closeAlert = hop.ending == Ending::kCloseAlert;
  // Chunked wins over any length, which is reported as none. The chunks read before a cut are
  // still handed on, followed by the error; trailers are passed only for a complete body.
  if (chunked) {
    reply->length = -1;
    const ChunkedBody body = ReadChunked(hop.raw);
    for (const std::string& chunk : body.chunks) pieces.Add(chunk);
    if (!body.complete) {
      reply->error = hop.ending == Ending::kReset
                         ? resetByPeer()
                         : TransportError{TransportFailure::kOther,
                                          "transfer closed with outstanding read data remaining"};
      return;
    }
    reply->trailers = body.trailers;
    return;
  }
  reply->length = length;
  if (length >= 0) {
    const auto sent = static_cast<long long>(hop.raw.size());
    // Bytes past the length are dropped without an error. With a length of 5, a raw body of 8
    // bytes gives 5, and one of 3 bytes gives those 3 and an error naming 2 remaining.
    pieces.Add(std::string_view(hop.raw).substr(0, static_cast<size_t>(std::min(length, sent))));
    if (sent < length)
      reply->error = hop.ending == Ending::kReset ? resetByPeer() : cutShort(length - sent);
    return;
  }
  pieces.Add(hop.raw);
  // Without a length or chunks the close ends the body, so only a reset is an error here. Whether
  // the close came with an alert is left to closeAlert, set above for every framing.
  if (hop.ending == Ending::kReset) reply->error = resetByPeer();
}

// A frame that does nothing but end the stream.
bool onlyEnds(const Frame& frame) {
  return (frame.kind == FrameKind::kData && frame.endStream && frame.data.empty()) ||
         frame.kind == FrameKind::kTrailers;
}

void http2Body(const ScriptHop& hop, Reply* reply, std::deque<std::string>* storage) {
  if (Http2HeadMalformed(hop.headers)) {
    reply->headEnds = false;
    reply->error = streamNotClosed("PROTOCOL_ERROR (err 1)");
    return;
  }
  long long length = -1;
  for (const std::string& line : hop.headers) {
    std::string_view value;
    // Unlike in http1Body, the last line wins even where its value yields no number, which then
    // counts as no length.
    if (fieldValue(line, "content-length", &value)) length = leadingNumber(value);
  }
  reply->length = length;
  Pieces pieces(reply, hop.pieceSize, storage);
  const std::vector<Frame>& frames = hop.frames;
  // The library is done once the length is met; what follows it is read only with it.
  const auto lengthMet = [&](size_t next) {
    reply->streamEnded = hop.sameRead && next < frames.size() && onlyEnds(frames[next]);
  };
  if (hop.headEndStream) {
    if (length > 0) {
      reply->error = streamNotClosed("PROTOCOL_ERROR (err 1)");
    } else {
      reply->streamEnded = true;
    }
    return;
  }
  // Nothing is awaited for a length of 0, so frames that follow are not delivered, even DATA.
  if (length == 0) {
    lengthMet(0);
    return;
  }
  long long received = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame& frame = frames[i];
    // With a length this holds on each pass: a length of 0 has returned above, and the pass that
    // meets or exceeds the length returns.
    const bool short_ = length >= 0 && received < length;
    switch (frame.kind) {
      case FrameKind::kData: {
        const auto size = static_cast<long long>(frame.data.size());
        // The HTTP/2 library refuses a frame past the length before handing any of it on.
        if (length >= 0 && received + size > length) {
          reply->error = streamNotClosed("PROTOCOL_ERROR (err 1)");
          return;
        }
        pieces.Add(frame.data);
        received += size;
        if (frame.endStream) {
          if (length >= 0 && received != length) {
            reply->error = streamNotClosed("PROTOCOL_ERROR (err 1)");
          } else {
            reply->streamEnded = true;
          }
          return;
        }
        // With a length of 5, five bytes without END_STREAM finish the transfer here; an empty
        // DATA frame with END_STREAM behind them counts only if it came in the same read.
        if (length >= 0 && received == length) {
          lengthMet(i + 1);
          return;
        }
        break;
      }
      case FrameKind::kTrailers:
        if (short_) {
          reply->error = streamNotClosed("PROTOCOL_ERROR (err 1)");
        } else {
          reply->trailers = frame.trailers;
          reply->streamEnded = true;
        }
        return;
      case FrameKind::kReset:
        // A reset with NO_ERROR after a body without a length gives no error, but streamEnded is
        // not set either, which is how it differs from a proper end.
        if (!frame.noError) {
          reply->error = streamNotClosed("CANCEL (err 8)");
        } else if (short_) {
          reply->error = cutShort(length - received);
        }
        return;
      case FrameKind::kConnectionDied:
        reply->error = streamNotClosed("before end of the underlying stream");
        return;
    }
  }
  // The frames ran out and nothing ended the stream, so the transfer hangs instead of failing.
  // This replaces the hop's own body wait.
  reply->bodyWait = kForever;
}

}  // namespace

std::vector<Reply> LibraryReplies(const Script& script, std::deque<std::string>* storage) {
  std::vector<Reply> replies;
  for (const ScriptHop& hop : script.hops) {
    Reply reply;
    reply.http2 = hop.http2;
    reply.wait = Milliseconds(hop.headWaitMs);
    // Has to be set before http2Body runs, which overwrites it for a stream that never ends.
    reply.bodyWait = Milliseconds(hop.bodyWaitMs);
    if (hop.noReply != NoReply::kNone) {
      reply.replied = false;
      reply.error = noReplyError(hop.noReply);
    } else {
      reply.interim = hop.interim;
      reply.status = hop.status;
      reply.headers = hop.headers;
      // The status and header lines seen so far are still handed on; headEnds tells that the head
      // never finished, and no body is framed.
      if (hop.cutHead) {
        reply.headEnds = false;
        reply.error = resetByPeer();
      } else if (hop.http2) {
        http2Body(hop, &reply, storage);
      } else {
        http1Body(hop, &reply, storage);
      }
    }
    replies.push_back(std::move(reply));
  }
  return replies;
}

}  // namespace fuzz
