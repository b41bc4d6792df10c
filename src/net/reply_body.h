// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The largest reply body, after decoding, that is taken: far above any real secret, and low
// enough that a small compressed reply cannot make the process exhaust memory.
constexpr size_t kMaxBodySize = size_t{256} << 20;

// How a reply body is encoded. tarnel asks for gzip and takes nothing else.
enum class ContentCoding { kIdentity, kGzip };

// The coding named by the values of a reply's Content-Encoding headers, in the order received
// (each may list several, separated by commas). "identity" adds nothing; one "gzip" (any letter
// case) is gzip. False with `*err` set for any other coding, or gzip applied more than once.
bool ChooseContentCoding(const std::vector<std::string>& headerValues, ContentCoding* coding,
                         std::string* err);

// Whether the values of a reply's Transfer-Encoding headers leave the body as it is (none) or
// name "chunked" alone, which the HTTP library undoes. False with `*err` set for any other
// transfer coding: none is asked for, and none other is decoded here.
bool CheckTransferCoding(const std::vector<std::string>& headerValues, bool* chunked,
                         std::string* err);

// Whether the values of a reply's Content-Length headers agree: each is a decimal number, or a
// comma-separated list of them, and all name the same length. No values agree trivially.
bool ContentLengthsAgree(const std::vector<std::string>& headerValues, std::string* err);

// How the end of a reply's body was told, as the HTTP library received the reply.
struct BodyFraming {
  bool http2 = false;            // the body ends with its stream
  bool streamEnded = false;      // HTTP/2: the service ended the stream (it was not reset)
  bool framedByHeaders = false;  // HTTP/1: a Content-Length or chunks give the body's end
  bool tls = false;              // HTTP/1: the connection was a TLS one
  bool closeAlert = false;       // HTTP/1 over TLS: the service sent the TLS close alert
};

// Whether a body that the HTTP library delivered without error reached its end: over HTTP/2,
// its stream ended; over HTTP/1, its framing was complete (the library checks the length and the
// chunks), or, with neither, the connection ended on purpose, which over TLS only the close
// alert shows (a TCP close can come from anyone on the path). False with `*err` set otherwise.
bool BodyEndReached(const BodyFraming& framing, std::string* err);

// Makes room in `*body` for a body announced to be `size` bytes long, with the memory of a large
// body backed by huge pages where the system allows it. May throw std::bad_alloc.
void ReserveBody(std::string* body, size_t size);

struct BodyLimits {
  size_t maxSize = kMaxBodySize;  // of the decoded body
  // Asked between slices of decoding; true ends the body with an error.
  std::function<bool()> pastDeadline = [] { return false; };
};

// Turns the pieces of a reply body, as they arrive, into the body. A gzip body counts only when
// its stream ends with a matching checksum and length; several gzip members one after another
// are one body, as for a concatenated .gz file. Compressed input is inflated in bounded slices,
// so that neither the size limit nor the deadline can be outrun within one piece.
class BodyDecoder {
 public:
  BodyDecoder(ContentCoding coding, BodyLimits limits);
  ~BodyDecoder();
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  // Appends the decoded form of `piece` to `*body`. False with `*err` set when the data is not
  // valid, the body grows past the limit, or the deadline passes; nothing more may be added then.
  // May throw std::bad_alloc.
  bool Add(std::string_view piece, std::string* body, std::string* err);

  // Whether what was added is a whole body; an empty one is, in any coding. False with `*err`
  // set otherwise.
  bool Finish(std::string* err) const;

  // Whether the last failure of Add was the deadline.
  [[nodiscard]] bool PastDeadline() const { return pastDeadline_; }

 private:
  struct Inflater;
  bool append(std::string_view decoded, std::string* body, std::string* err);
  bool inflate(std::string_view piece, std::string* body, std::string* err);

  ContentCoding coding_;
  BodyLimits limits_;
  std::unique_ptr<Inflater> inflater_;
  bool failed_ = false;
  bool pastDeadline_ = false;
  bool received_ = false;  // any byte of the body has arrived
};

}  // namespace tarnel
