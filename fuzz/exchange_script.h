// SPDX-License-Identifier: Apache-2.0
#pragma once

// The script of hops that fuzz_exchange plays to the exchange, and the grammar its input bytes
// are read by (README.md, "The exchange's script"). A script says what each service sent, as
// bytes and frames; what the HTTP library makes of it (exchange_model.h) and what the standard
// makes of it (exchange_oracle.h) are worked out apart from it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Each op is one byte: op % kOpCount picks the op below, op / kOpCount is its small argument.
enum class Op : uint8_t {
  kNewHop,     // a new hop's reply follows; arg bit 0: over HTTP/2 (plain http: prior knowledge)
  kStatus,     // next byte: the final status, from kStatuses
  kInterim,    // an interim head before the final one, from kInterimStatuses by arg
  kHeader,     // next byte: a header line from kHeaderLines
  kFold,       // next byte: a continuation line (obs-fold) " " + kFoldValues; HTTP/1 only
  kRawHeader,  // next byte n % 48, then n bytes: a header line as written
  kData,       // next byte n, then n bytes: HTTP/1 body bytes as sent; HTTP/2 one DATA frame
  kChunk,      // next byte n, then n bytes: one well-formed chunk; HTTP/2 one DATA frame
  kLastChunk,  // HTTP/1: the last chunk, with trailer lines by arg; HTTP/2 trailers ending it
  kGzip,       // next byte n, then n bytes, as one gzip member: arg 0 raw, 1 chunk, 2 two chunks
  kEndStream,  // HTTP/2: END_STREAM on the last DATA frame, or on the head where none came
  kEmptyEnd,   // HTTP/2: an empty DATA frame with END_STREAM
  kReset,      // HTTP/1: the connection is reset; HTTP/2: RST_STREAM, code from arg
  kClose,      // HTTP/1: the connection closes, arg bit 0: after a TLS close alert; HTTP/2: it dies
  kWait,       // next byte b: (b % 16) * 250 ms before the head, or with arg bit 0 the body
  kNoReply,    // no head arrives: the connection fails, which way by arg
  kCutHead,    // the connection ends within the final head
  kSameRead,   // HTTP/2: frames after the one that meets the length come in the same read
  kPieces,     // next byte b: the library hands the body on in pieces of b bytes; 0: whole
  kCount,
};
constexpr unsigned kOpCount = static_cast<unsigned>(Op::kCount);

enum class Ending { kClose, kCloseAlert, kReset };                   // of an HTTP/1 connection
enum class FrameKind { kData, kTrailers, kReset, kConnectionDied };  // after an HTTP/2 head
enum class NoReply { kNone, kRefused, kNothing, kUnresolved };

struct Frame {
  FrameKind kind = FrameKind::kData;
  std::string data;                   // kData
  bool endStream = false;             // kData; kTrailers always end the stream
  std::vector<std::string> trailers;  // kTrailers: "name: value"
  bool noError = false;               // kReset: RST_STREAM(NO_ERROR), else CANCEL
};

struct ScriptHop {
  bool http2 = false;
  NoReply noReply = NoReply::kNone;
  bool cutHead = false;
  std::vector<long> interim;
  long status = 200;
  // "Name: value", without the line end. Over HTTP/2, where field names are lower-case tokens
  // and a line has neither a fold nor a blank before its colon: names lowered, blanks before the
  // colon dropped, folds and lines whose name is not a token left out.
  std::vector<std::string> headers;
  long long headWaitMs = 0;
  long long bodyWaitMs = 0;
  size_t pieceSize = 0;  // 0: as sent
  // HTTP/1
  std::string raw;
  Ending ending = Ending::kClose;
  // HTTP/2
  bool headEndStream = false;
  std::vector<Frame> frames;
  bool sameRead = false;
};

struct Script {
  bool https = false;  // the base URL's scheme
  bool post = false;   // a put's POST, which expects 201, else a get's GET (200)
  std::vector<ScriptHop> hops;
};

// Never fails: every input is some script.
Script ReadScript(const uint8_t* data, size_t size);

// The script as text, for the report of a violated property.
std::string DescribeScript(const Script& script);

}  // namespace fuzz
