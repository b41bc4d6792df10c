// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Far above any real secret, low enough that a small compressed reply cannot exhaust memory.
constexpr size_t kMaxBodySize = size_t{256} << 20;

enum class ContentCoding { kIdentity, kGzip };

// False with `*err` set for any coding but identity and one gzip.
bool ChooseContentCoding(const std::vector<std::string>& headerValues, ContentCoding* coding,
                         std::string* err);

// False with `*err` set for a transfer coding other than chunked: none is asked for.
bool CheckTransferCoding(const std::vector<std::string>& headerValues, bool* chunked,
                         std::string* err);

bool ContentLengthsAgree(const std::vector<std::string>& headerValues, std::string* err);

struct BodyFraming {
  bool http2 = false;            // the body ends with its stream
  bool streamEnded = false;      // HTTP/2: the service ended the stream (it was not reset)
  bool lengthMet = false;        // HTTP/2: as many bytes arrived as a content-length announced
  bool framedByHeaders = false;  // HTTP/1: a Content-Length or chunks give the body's end
  bool tls = false;              // HTTP/1: the connection was a TLS one
  bool closeAlert = false;       // HTTP/1 over TLS: the service sent the TLS close alert
};

// A body that ends with the connection is whole only where it ended on purpose, which over TLS
// only the close alert shows: anyone on the path can close TCP.
bool BodyEndReached(const BodyFraming& framing, std::string* err);

// May throw std::bad_alloc.
void ReserveBody(std::string* body, size_t size);

struct BodyLimits {
  size_t maxSize = kMaxBodySize;                              // of the decoded body
  std::function<bool()> pastDeadline = [] { return false; };  // asked between slices
};

// A gzip body counts only where its stream ends with a matching checksum and length. Inflated in
// slices, so that no piece outruns the limit or the deadline.
class BodyDecoder {
 public:
  BodyDecoder(ContentCoding coding, BodyLimits limits);
  ~BodyDecoder();
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  // Nothing more may be added after a failure. May throw std::bad_alloc.
  bool Add(std::string_view piece, std::string* body, std::string* err);

  bool Finish(std::string* err) const;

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
