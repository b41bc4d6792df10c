// SPDX-License-Identifier: Apache-2.0
// The reply body decoder on the input as a body. The first byte picks the coding and the size
// of the pieces the body arrives in; the rest is the body.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/reply_body.h"

namespace {

// Small enough that bombs reach it at once.
constexpr size_t kLimit = 100000;

struct Decoded {
  bool added = true;
  bool whole = false;
  std::string body;
};

Decoded decode(tarnel::ContentCoding coding, std::string_view data, size_t pieceSize) {
  tarnel::BodyDecoder decoder(coding, tarnel::BodyLimits{kLimit});
  Decoded d;
  std::string err;
  for (size_t at = 0; at < data.size() && d.added; at += pieceSize) {
    d.added = decoder.Add(data.substr(at, pieceSize), &d.body, &err);
    fuzz::require(d.added == err.empty(),
                  "an error text without failure, or a failure without one");
  }
  if (d.added) {
    d.whole = decoder.Finish(&err);
    fuzz::require(d.whole == err.empty(),
                  "an error text without failure, or a failure without one");
  }
  fuzz::require(d.body.size() <= kLimit, "the body grew past the limit");
  fuzz::require(!decoder.PastDeadline(), "a deadline that never passes passed");
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool gzip = (data[0] & 1U) != 0;
  const size_t pieceSize = size_t{1} + (data[0] >> 1U);
  // Bytes as chars.
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto coding = gzip ? tarnel::ContentCoding::kGzip : tarnel::ContentCoding::kIdentity;

  const Decoded whole = decode(coding, body, body.size() + 1);
  const Decoded pieces = decode(coding, body, pieceSize);
  // How the body is split into pieces changes nothing.
  fuzz::require(whole.added == pieces.added && whole.whole == pieces.whole,
                "the outcome depends on how the body is split");
  if (whole.whole) fuzz::require(whole.body == pieces.body, "the body depends on how it is split");
  if (!gzip) {
    fuzz::require(whole.whole == (body.size() <= kLimit), "identity refused within the limit");
    if (whole.whole) fuzz::require(whole.body == body, "identity changed the body");
  }
  return 0;
}
