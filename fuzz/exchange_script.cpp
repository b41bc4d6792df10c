// SPDX-License-Identifier: Apache-2.0
#include "exchange_script.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "exchange_reading.h"

namespace fuzz {

namespace {

// One more than the redirects the exchange follows.
constexpr size_t kMaxHops = 11;

// Picked by the operand byte modulo 17, so byte 20 gives index 3, status 206. Reordering or
// resizing the table changes what existing input bytes mean, and the same holds for the other
// tables here.
constexpr std::array<long, 17> kStatuses = {200, 201, 204, 206, 300, 301, 302, 303, 304,
                                            307, 308, 400, 404, 500, 503, 299, 599};
constexpr std::array<long, 3> kInterimStatuses = {100, 102, 103};

// The framing and coding fields as services write them, well and badly, and the redirects.
constexpr std::array<std::string_view, 46> kHeaderLines = {
    "Content-Length: {len}",
    "Content-Length: {len+1}",
    "Content-Length: {len-1}",
    "Content-Length: 0",
    "Content-Length: {len}, {len}",
    "Content-Length: {len}, 7",
    "Content-Length: 00{len}",
    "Content-Length: 9223372036854775808",
    "Content-Length: 99999999999999999999",
    "Content-Length: abc",
    "Content-Length:",
    "Content-Length : {len}",
    "content-length:{len}",
    "Transfer-Encoding: chunked",
    "Transfer-Encoding: Chunked",
    "Transfer-Encoding: gzip, chunked",
    "Transfer-Encoding: chunked, chunked",
    "Transfer-Encoding: identity",
    "Transfer-Encoding:",
    "Transfer-Encoding : chunked",
    "Content-Encoding: gzip",
    "Content-Encoding: GZIP",
    "Content-Encoding: identity",
    "Content-Encoding: gzip, identity",
    "Content-Encoding: gzip, gzip",
    "Content-Encoding: br",
    "Content-Encoding: x-gzip",
    "Content-Encoding:",
    "Content-Encoding : gzip",
    "Content-Encoding:\tgzip\t",
    "Location: /api/data/moved",
    "Location: moved",
    "Location: http://svc.test/api/data/moved",
    "Location: https://svc.test/api/data/moved",
    "Location: #frag",
    "Location: //svc.test/api/data/moved",
    "Location: ftp://svc.test/x",
    "Location: a b",
    "Location:",
    "Connection: close",
    "HTTP/1.1 200 OK: x",
    "X-Filler: v",
    "Content-Type: application/json",
    "Trailer: x-checksum",
    "Content-Length\t: {len}",
    "Transfer-Encoding: chunked\t",
};

// Each value goes out behind one space, so the empty entry makes a line of a single blank. "{len}"
// is filled in by finishHop, as in the header table.
constexpr std::array<std::string_view, 7> kFoldValues = {"gzip", "chunked", "{len}", "identity",
                                                         "x",    "",        "\tgzip"};

Frame frameOf(FrameKind kind, std::string data = "", bool endStream = false) {
  Frame frame;
  frame.kind = kind;
  frame.data = std::move(data);
  frame.endStream = endStream;
  return frame;
}

// A cursor over the input that never reads past its end; it borrows the bytes, so they must
// outlive it.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool AtEnd() const { return at_ >= size_; }
  // Past the end an operand reads as 0, which keeps a cut-off op valid: a status op as the last
  // byte picks index 0, status 200, and a data op gets length 0.
  uint8_t Byte() { return AtEnd() ? 0 : data_[at_++]; }
  // Up to `count` bytes, fewer where the input ends.
  std::string Bytes(size_t count) {
    std::string out;
    while (count-- > 0 && !AtEnd()) out += static_cast<char>(data_[at_++]);
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Redirects come from the table only, whose targets the oracle knows.
std::string rawHeaderLine(const std::string& bytes) {
  std::string line;
  for (const char c : bytes) {
    // Dropping CR, LF and NUL keeps the bytes one header line, so they can neither end the head
    // early nor start a second field.
    if (c != '\r' && c != '\n' && c != '\0') line += c;
  }
  const size_t colon = line.find(':');
  if (colon != std::string::npos && SameIgnoringCase(TrimOws(line.substr(0, colon)), "location")) {
    // The prefix turns a raw "Location: x" into "X-Location: x", a field that redirects nowhere.
    line.insert(0, "X-");
  }
  return line.empty() ? "X-Empty:" : line;
}

// Compresses the data in one call into a complete gzip member, or returns an empty string if zlib
// cannot be set up.
std::string gzipMember(const std::string& data) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of the zlib
  // ones.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return "";
  }
  // deflateBound needs the initialised stream. With room for its worst case, the single Z_FINISH
  // call below can finish without a loop; the string is then cut to the bytes written.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  // zlib does not write through the pointer it takes.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  (void)deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Three bytes "abc" become "3\r\nabc\r\n". Empty data becomes "0\r\n\r\n", which a reader takes
// for the last chunk and an empty trailer section, so it ends the body.
std::string chunk(const std::string& data) {
  // Room for 16 hex digits of a 64-bit size, CRLF and the terminating NUL, 19 characters in all.
  std::array<char, 20> size{};
  (void)std::snprintf(size.data(), size.size(), "%zx\r\n", data.size());
  return size.data() + data + "\r\n";
}

// HTTP/2 delimits data by frames, so asChunk matters only for HTTP/1, where the bytes are appended
// to one raw stream.
void addData(ScriptHop& hop, const std::string& data, bool asChunk) {
  if (hop.http2) {
    hop.frames.push_back(frameOf(FrameKind::kData, data));
  } else {
    hop.raw += asChunk ? chunk(data) : data;
  }
}

// The two low bits of arg choose the trailers independently: 0 sends none, 1 the checksum, 2 a
// fake status line and a redirect, 3 all of them. The latter pair tests that trailer lines are not
// taken for a new head.
void addLastChunk(ScriptHop& hop, unsigned arg) {
  std::vector<std::string> trailers;
  if ((arg & 1U) != 0) trailers.emplace_back("X-Checksum: abc");
  if ((arg & 2U) != 0) {
    trailers.emplace_back("HTTP/1.1 302 Found: x");
    trailers.emplace_back("Location: /api/data/evil");
  }
  if (hop.http2) {
    Frame frame = frameOf(FrameKind::kTrailers);
    // finishHop rewrites only hop.headers, so the trailers must be lowered here; the whole line is
    // lowered, value included.
    for (std::string& trailer : trailers) {
      for (char& c : trailer) c = Lower(c);
    }
    frame.trailers = trailers;
    hop.frames.push_back(frame);
    return;
  }
  hop.raw += "0\r\n";
  for (const std::string& trailer : trailers) hop.raw += trailer + "\r\n";
  hop.raw += "\r\n";
}

// Only a DATA frame in last place can take the flag; after trailers, a reset or a dead connection
// the op does nothing. Frames added later do not clear a flag already set.
void addEndStream(ScriptHop& hop) {
  if (hop.frames.empty()) {
    hop.headEndStream = true;
  } else if (hop.frames.back().kind == FrameKind::kData) {
    hop.frames.back().endStream = true;
  }
}

// The length as sent, not as decoded: for HTTP/1 it includes the chunk framing, so a lone chunk of
// "abc" counts 8 bytes. For HTTP/2 only DATA payloads count.
size_t sentBodyLength(const ScriptHop& hop) {
  if (!hop.http2) return hop.raw.size();
  size_t length = 0;
  for (const Frame& frame : hop.frames)
    length += frame.kind == FrameKind::kData ? frame.data.size() : 0;
  return length;
}

// Replaces every placeholder, in raw header lines too. With length 5, "{len}, {len}" becomes "5,
// 5" and "00{len}" becomes "005"; with length 0, "{len-1}" stays 0 instead of wrapping round.
// Replacements are digits only, so each search loop ends.
std::string resolveLength(std::string line, size_t length) {
  const struct {
    std::string_view token;
    size_t value;
  } tokens[] = {
      {"{len+1}", length + 1}, {"{len-1}", length > 0 ? length - 1 : 0}, {"{len}", length}};
  for (const auto& token : tokens) {
    for (size_t at = line.find(token.token); at != std::string::npos; at = line.find(token.token)) {
      line.replace(at, token.token.size(), std::to_string(token.value));
    }
  }
  return line;
}

// Over HTTP/2 a field is a lower-case token and a value on one line (the HTTP/2 library drops a
// field whose name is no token).
std::vector<std::string> http2Lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    const size_t colon = line.find(':');
    // A leading blank marks a continuation line, which HTTP/2 lacks. It is dropped whole, not
    // joined to the line before.
    if (line.empty() || IsBlank(line.front()) || colon == std::string::npos) continue;
    std::string name(TrimOws(std::string_view(line).substr(0, colon)));
    bool token = !name.empty();
    for (char& c : name) {
      token = token && IsTokenChar(c);
      c = Lower(c);
    }
    // "HTTP/1.1 200 OK: x" goes here, as its name holds a slash and spaces, while
    // "Content-Length\t: 5" survives as "content-length: 5".
    if (!token) continue;
    std::string value;
    for (const char c : TrimOws(std::string_view(line).substr(colon + 1))) {
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) value += c;
    }
    // Trimmed a second time because removing control characters can expose a blank at either end:
    // a value of \x01, a space and "gzip" would otherwise keep the space.
    out.push_back(name + ": " + std::string(TrimOws(value)));
  }
  return out;
}

// Runs once the hop's body is complete, so a length header may precede the data it counts.
// Placeholders are resolved before the HTTP/2 filter because braces are no token characters, and a
// name holding one would be dropped.
void finishHop(ScriptHop& hop) {
  const size_t length = sentBodyLength(hop);
  for (std::string& line : hop.headers) line = resolveLength(line, length);
  if (hop.http2) hop.headers = http2Lines(hop.headers);
}

}  // namespace

Script ReadScript(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Script script;
  // Bit 0 picks https, bit 1 POST, bit 2 HTTP/2 for the first hop: a byte of 5 means a GET over
  // https with an HTTP/2 hop. That hop exists even for empty input, so hops is never empty.
  const uint8_t settings = in.Byte();
  script.https = (settings & 1U) != 0;
  script.post = (settings & 2U) != 0;
  script.hops.emplace_back();
  script.hops.back().http2 = (settings & 4U) != 0;
  while (!in.AtEnd()) {
    const uint8_t byte = in.Byte();
    // With 19 ops, byte 28 gives op 9, kGzip, with argument 1, and the argument never exceeds 13.
    // Adding or moving an op changes the meaning of every stored input.
    const auto op = static_cast<Op>(byte % kOpCount);
    const unsigned arg = byte / kOpCount;
    // Fetched anew for each op, since adding a hop may reallocate the vector; the kNewHop case
    // must not use it after emplace_back.
    ScriptHop& hop = script.hops.back();
    switch (op) {
      case Op::kNewHop:
        // At the limit the op is ignored, and the ops after it keep changing the last hop.
        if (script.hops.size() < kMaxHops) {
          script.hops.emplace_back();
          script.hops.back().http2 = (arg & 1U) != 0;
        }
        break;
      case Op::kStatus:
        hop.status = kStatuses[in.Byte() % kStatuses.size()];
        break;
      case Op::kInterim:
        hop.interim.push_back(kInterimStatuses[arg % kInterimStatuses.size()]);
        break;
      case Op::kHeader:
        hop.headers.emplace_back(kHeaderLines[in.Byte() % kHeaderLines.size()]);
        break;
      case Op::kFold:
        hop.headers.push_back(" " + std::string(kFoldValues[in.Byte() % kFoldValues.size()]));
        break;
      case Op::kRawHeader:
        hop.headers.push_back(rawHeaderLine(in.Bytes(in.Byte() % 48)));
        break;
      case Op::kData:
        addData(hop, in.Bytes(in.Byte()), false);
        break;
      case Op::kChunk:
        addData(hop, in.Bytes(in.Byte()), true);
        break;
      case Op::kLastChunk:
        addLastChunk(hop, arg);
        break;
      case Op::kGzip: {
        const std::string member = gzipMember(in.Bytes(in.Byte()));
        // The split falls at half the compressed member, so neither part is a gzip stream by
        // itself. Over HTTP/2 the parts become two DATA frames.
        if (arg % 3 == 2) {
          addData(hop, member.substr(0, member.size() / 2), true);
          addData(hop, member.substr(member.size() / 2), true);
        } else {
          addData(hop, member, arg % 3 == 1);
        }
        break;
      }
      case Op::kEndStream:
        addEndStream(hop);
        break;
      case Op::kEmptyEnd:
        if (hop.http2) hop.frames.push_back(frameOf(FrameKind::kData, "", true));
        break;
      case Op::kReset:
        if (hop.http2) {
          Frame frame = frameOf(FrameKind::kReset);
          frame.noError = arg % 2 == 0;
          hop.frames.push_back(frame);
        } else {
          // An HTTP/1 connection has one ending, so the last kReset or kClose op wins; over HTTP/2
          // each adds a frame in its place among the others.
          hop.ending = Ending::kReset;
        }
        break;
      case Op::kClose:
        if (hop.http2) {
          hop.frames.push_back(frameOf(FrameKind::kConnectionDied));
        } else {
          hop.ending = (arg & 1U) != 0 ? Ending::kCloseAlert : Ending::kClose;
        }
        break;
      case Op::kWait:
        ((arg & 1U) != 0 ? hop.bodyWaitMs : hop.headWaitMs) = (in.Byte() % 16) * 250LL;
        break;
      case Op::kNoReply:
        // kNone is not among the choices, so once set, no later op restores the reply.
        hop.noReply =
            std::array{NoReply::kRefused, NoReply::kNothing, NoReply::kUnresolved}[arg % 3];
        break;
      case Op::kCutHead:
        hop.cutHead = true;
        break;
      case Op::kSameRead:
        hop.sameRead = true;
        break;
      case Op::kPieces:
        hop.pieceSize = in.Byte();
        break;
      // Unreachable, since the op is a remainder below kOpCount; it completes the switch over the
      // enum.
      case Op::kCount:
        break;
    }
  }
  for (ScriptHop& hop : script.hops) finishHop(hop);
  return script;
}

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped as well, so a literal "\x0d" in the input cannot be mistaken for an
    // escaped carriage return.
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      out += c;
    } else {
      std::array<char, 8> hex{};
      (void)std::snprintf(hex.data(), hex.size(), "\\x%02x", byte);
      out += hex.data();
    }
  }
  return out;
}

}  // namespace

// Enum values are printed as their numbers, in declaration order: "ending 2" is a reset, "frame 1"
// trailers. Reordering those enums changes how reports read.
std::string DescribeScript(const Script& script) {
  std::string out = std::string(script.https ? "https" : "http") + (script.post ? " POST" : " GET");
  for (const ScriptHop& hop : script.hops) {
    out += "\n hop" + std::string(hop.http2 ? " h2" : "") + " status " +
           std::to_string(hop.status) + " waits " + std::to_string(hop.headWaitMs) + "/" +
           std::to_string(hop.bodyWaitMs) + " noReply " +
           std::to_string(static_cast<int>(hop.noReply)) + (hop.cutHead ? " cutHead" : "") +
           " pieces " + std::to_string(hop.pieceSize);
    for (const std::string& line : hop.headers) out += "\n  [" + escaped(line) + "]";
    if (!hop.http2) {
      out += "\n  raw \"" + escaped(hop.raw) + "\" ending " +
             std::to_string(static_cast<int>(hop.ending));
      // The rest of the loop describes HTTP/2 state, which has no meaning for an HTTP/1 hop.
      continue;
    }
    out += std::string("\n  ") + (hop.headEndStream ? "head END_STREAM" : "") +
           (hop.sameRead ? " same read" : "");
    for (const Frame& frame : hop.frames) {
      out += "\n  frame " + std::to_string(static_cast<int>(frame.kind)) + " \"" +
             escaped(frame.data) + "\"" + (frame.endStream ? " END_STREAM" : "") +
             (frame.noError ? " NO_ERROR" : "");
    }
  }
  return out;
}

}  // namespace fuzz
