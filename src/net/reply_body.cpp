// SPDX-License-Identifier: Apache-2.0
#include "net/reply_body.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>

#include "text/format.h"
#include "text/quote.h"
#include "text/text.h"

namespace tarnel {

namespace {

// One inflate call's output: small enough that the limit and the deadline are looked at often.
constexpr size_t kSliceSize = size_t{64} << 10;

constexpr size_t kHugePage = size_t{2} << 20;

std::vector<std::string_view> listElements(const std::vector<std::string>& headerValues) {
  std::vector<std::string_view> elements;
  for (const std::string& value : headerValues) {
    std::string_view rest(value);
    while (true) {
      const size_t comma = rest.find(',');
      std::string_view element = rest.substr(0, comma);
      while (!element.empty() && (element.front() == ' ' || element.front() == '\t')) {
        element.remove_prefix(1);
      }
      while (!element.empty() && (element.back() == ' ' || element.back() == '\t')) {
        element.remove_suffix(1);
      }
      if (!element.empty()) elements.push_back(element);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return elements;
}

// Fresh memory takes a page fault every 4 KiB, which costs more than receiving the body; huge
// pages take one per 2 MiB.
void adviseHugePages(std::string* body) {
  char* const data = body->data();
  const size_t misalignment = reinterpret_cast<uintptr_t>(data) % kHugePage;
  const size_t head = misalignment == 0 ? 0 : kHugePage - misalignment;
  if (body->capacity() <= head) return;
  const size_t span = (body->capacity() - head) / kHugePage * kHugePage;
  if (span > 0) (void)madvise(data + head, span, MADV_HUGEPAGE);
}

// A new string takes the capacity asked for, where reserve would double the old one.
void growBody(std::string* body, size_t capacity) {
  std::string grown;
  grown.reserve(capacity);
  adviseHugePages(&grown);
  grown.append(*body);
  body->swap(grown);
}

}  // namespace

void ReserveBody(std::string* body, size_t size) {
  if (size <= body->capacity()) return;
  // Room for its last part to lie in a whole huge page too; pages are taken only as it is filled.
  growBody(body, size < kHugePage ? size : size + kHugePage);
}

bool ChooseContentCoding(const std::vector<std::string>& headerValues, ContentCoding* coding,
                         std::string* err) {
  int gzipCount = 0;
  for (const std::string_view element : listElements(headerValues)) {
    if (EqualsIgnoringCase(element, "identity")) continue;
    if (!EqualsIgnoringCase(element, "gzip")) {
      *err = "the reply is in an encoding that was not asked for: " + QuoteValue(element);
      return false;
    }
    ++gzipCount;
  }
  if (gzipCount > 1) {
    *err = "the reply is gzip-encoded more than once";
    return false;
  }
  *coding = gzipCount == 1 ? ContentCoding::kGzip : ContentCoding::kIdentity;
  return true;
}

bool CheckTransferCoding(const std::vector<std::string>& headerValues, bool* chunked,
                         std::string* err) {
  const std::vector<std::string_view> elements = listElements(headerValues);
  *chunked = elements.size() == 1 && EqualsIgnoringCase(elements.front(), "chunked");
  if (elements.empty() || *chunked) return true;
  std::string all;
  for (const std::string_view element : elements) {
    all += (all.empty() ? "" : ", ") + std::string(element);
  }
  *err = "the reply is in a transfer coding that was not asked for: " + QuoteValue(all);
  return false;
}

bool ContentLengthsAgree(const std::vector<std::string>& headerValues, std::string* err) {
  std::string_view first;
  for (const std::string_view element : listElements(headerValues)) {
    const bool digits = std::all_of(element.begin(), element.end(), IsDigit);
    std::string_view number = element;
    while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
    if (!digits) {
      *err = "the reply's Content-Length is not a number: " + QuoteValue(element);
      return false;
    }
    if (first.empty()) {
      first = number;
    } else if (number != first) {
      *err = "the reply has conflicting Content-Length headers";
      return false;
    }
  }
  if (first.empty() && !headerValues.empty()) {
    *err = "the reply's Content-Length is empty";
    return false;
  }
  return true;
}

bool BodyEndReached(const BodyFraming& framing, std::string* err) {
  if (framing.http2) {
    // The library ends the transfer once a content-length is met, before the frame that ends the
    // stream, which a front may send empty and apart.
    if (framing.streamEnded || framing.lengthMet) return true;
    *err = "the stream was reset before the reply ended, so the reply is cut short";
    return false;
  }
  if (framing.framedByHeaders || !framing.tls || framing.closeAlert) return true;
  *err = "the connection ended without the TLS close alert, so the reply may be cut short";
  return false;
}

struct BodyDecoder::Inflater {
  z_stream stream{};
  bool initialised = false;
  bool inMember = false;       // a gzip member has begun and not yet ended
  bool memberEnded = false;    // at least one member ended with a matching trailer
  bool outputPending = false;  // the last call filled the slice: more output may be waiting
  std::array<unsigned char, kSliceSize> slice{};

  Inflater() {
    // 16 + MAX_WBITS: gzip only, with its header and its CRC-32 and length trailer checked.
    initialised = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK;
  }
  ~Inflater() {
    if (initialised) inflateEnd(&stream);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

BodyDecoder::BodyDecoder(ContentCoding coding, BodyLimits limits)
    : coding_(coding), limits_(std::move(limits)) {
  if (coding_ == ContentCoding::kGzip) inflater_ = std::make_unique<Inflater>();
}

BodyDecoder::~BodyDecoder() = default;

bool BodyDecoder::append(std::string_view decoded, std::string* body, std::string* err) {
  if (decoded.size() > limits_.maxSize - body->size()) {
    *err = Format("the reply body is larger than %zu bytes", limits_.maxSize);
    return false;
  }
  const size_t needed = body->size() + decoded.size();
  if (needed > body->capacity()) {
    growBody(body, std::min(std::max(needed, 2 * body->capacity()), limits_.maxSize));
  }
  body->append(decoded);
  if (limits_.pastDeadline()) {
    pastDeadline_ = true;
    *err = "the deadline passed while the reply body was read";
    return false;
  }
  return true;
}

bool BodyDecoder::inflate(std::string_view piece, std::string* body, std::string* err) {
  Inflater& in = *inflater_;
  if (!in.initialised) {
    *err = "the gzip decoder cannot start";
    return false;
  }
  if (piece.size() > std::numeric_limits<uInt>::max()) {
    *err = "a piece of the reply body is too large to decode";
    return false;
  }
  z_stream& stream = in.stream;
  // zlib does not write through the pointer it takes.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
  stream.avail_in = static_cast<uInt>(piece.size());
  while (stream.avail_in > 0 || in.outputPending) {
    if (!in.inMember) {
      if (stream.avail_in == 0) break;
      inflateReset(&stream);
      in.inMember = true;
    }
    stream.next_out = in.slice.data();
    stream.avail_out = static_cast<uInt>(in.slice.size());
    const int result = ::inflate(&stream, Z_NO_FLUSH);
    const size_t produced = in.slice.size() - stream.avail_out;
    in.outputPending = stream.avail_out == 0;
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      *err = std::string("the gzip data is corrupt: ") +
             (stream.msg != nullptr ? stream.msg : "inflate failed");
      return false;
    }
    if (!append({reinterpret_cast<const char*>(in.slice.data()), produced}, body, err)) {
      return false;
    }
    if (result == Z_STREAM_END) {
      in.inMember = false;
      in.memberEnded = true;
      in.outputPending = false;
    } else if (result == Z_BUF_ERROR) {
      break;  // nothing more to do until more input arrives
    }
  }
  return true;
}

bool BodyDecoder::Add(std::string_view piece, std::string* body, std::string* err) {
  if (failed_) {
    *err = "the reply body was already refused";
    return false;
  }
  received_ = received_ || !piece.empty();
  const bool ok =
      coding_ == ContentCoding::kGzip ? inflate(piece, body, err) : append(piece, body, err);
  failed_ = !ok;
  return ok;
}

bool BodyDecoder::Finish(std::string* err) const {
  if (failed_) {
    *err = "the reply body was refused";
    return false;
  }
  if (coding_ == ContentCoding::kGzip && received_ &&
      (inflater_->inMember || !inflater_->memberEnded)) {
    *err = "the gzip data is incomplete";
    return false;
  }
  return true;
}

}  // namespace tarnel
