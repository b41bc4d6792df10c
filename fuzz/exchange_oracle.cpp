// SPDX-License-Identifier: Apache-2.0
#include "exchange_oracle.h"

#include <zlib.h>

#include <array>
#include <string_view>
#include <vector>

#include "exchange_reading.h"

namespace fuzz {

namespace {

// One budget for the whole chain of redirects: Judge takes each hop's head wait from it.
constexpr long long kDeadlineMs = 3000;
// The tenth redirect in a row is not followed.
constexpr size_t kMaxRedirects = 10;

struct Field {
  std::string name;
  std::string value;
};

struct Head {
  std::vector<Field> fields;
  bool irregular = false;  // a line the standard lets a client refuse the message for
  // Set by a control character in a line. Judge carries it into the verdict, where it stays set
  // for the later hops.
  bool unclear = false;
};

// RFC 9112 §5: a line that starts with a blank continues the field before it (obs-fold), read
// as one blank; a blank before the colon is read as if it were not there. Both, and lines that
// are no field, let the client refuse the message.
Head readHead(const std::vector<std::string>& lines) {
  Head head;
  bool afterField = false;  // the line before was a field, which a folded line continues
  for (const std::string& line : lines) {
    // Tab is allowed. The cast matters where char is signed: a byte such as 0xe9 would be negative
    // and pass for a control character.
    for (const char c : line) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) head.unclear = true;
    }
    if (!line.empty() && IsBlank(line.front())) {
      head.irregular = true;
      // A folded line behind a line that was no field is dropped. afterField is left as it is, so
      // several folded lines in a row all join the same field.
      if (afterField) {
        Field& last = head.fields.back();
        const std::string_view more = TrimOws(line);
        // Trimmed again after joining, since either part may be empty: an empty value continued by
        // "x" becomes "x", not " x".
        last.value = std::string(TrimOws(last.value + " " + std::string(more)));
      }
      continue;
    }
    afterField = false;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      head.irregular = true;
      continue;
    }
    std::string_view name = std::string_view(line).substr(0, colon);
    // The field is kept although the line is irregular: "Content-Length : 5" counts as a length
    // here, while the library's reading in exchange_model.cpp passes it over. Both outcomes are
    // allowed for through mayFail.
    if (!name.empty() && IsBlank(name.back())) head.irregular = true;
    name = TrimOws(name);
    bool token = !name.empty();
    for (const char c : name) token = token && IsTokenChar(c);
    if (!token) {
      head.irregular = true;
      continue;
    }
    head.fields.push_back(
        Field{std::string(name), std::string(TrimOws(std::string_view(line).substr(colon + 1)))});
    afterField = true;
  }
  return head;
}

// One entry for each field line, in order and not split at commas; callers that need the elements
// pass the result to ListElements.
std::vector<std::string> values(const Head& head, std::string_view name) {
  std::vector<std::string> out;
  for (const Field& field : head.fields) {
    if (SameIgnoringCase(field.name, name)) out.push_back(field.value);
  }
  return out;
}

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

enum class Target { kSameScheme, kHttp, kHttps, kRefused, kUnknown };

// The table's locations (exchange_script.cpp), and what folding can make of them.
Target locationTarget(const std::string& location) {
  if (location == "/api/data/moved" || location == "moved" || location == "#frag" ||
      location == "//svc.test/api/data/moved") {
    return Target::kSameScheme;
  }
  if (location == "http://svc.test/api/data/moved") return Target::kHttp;
  if (location == "https://svc.test/api/data/moved") return Target::kHttps;
  // The match is exact, so a blank can only come from a folded or odd location, such as "moved x",
  // and no such target is followed.
  if (location == "ftp://svc.test/x" || location.find_first_of(" \t") != std::string::npos) {
    return Target::kRefused;
  }
  return Target::kUnknown;
}

// Its gzip members, each whole and checked, and nothing after them.
bool gunzip(const std::string& data, std::string* out) {
  size_t at = 0;
  std::array<unsigned char, 16384> buffer{};
  // Each round reads one member and starts the next where it stopped. Stray bytes after a member
  // are taken for another one and fail as a bad gzip header.
  while (at < data.size()) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    // zlib does not write through the pointer it takes.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    stream.avail_in = static_cast<uInt>(data.size() - at);
    int result = Z_OK;
    // Input that is cut short does not loop forever: once inflate can make no progress it returns
    // Z_BUF_ERROR, which ends the loop and is refused below.
    while (result == Z_OK) {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      result = inflate(&stream, Z_NO_FLUSH);
      // Output is appended before the result is judged, so on failure the caller's string may hold
      // part of the data.
      out->append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    }
    // What inflate left unread belongs to the next member: of 50 bytes with 20 left over, the next
    // round starts at 30.
    at = data.size() - stream.avail_in;
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return false;
  }
  return true;
}

// Replaces any reason already noted, so a certain failure explains the verdict even after mayFail.
void fail(Verdict* verdict, const std::string& why) {
  verdict->mustFail = true;
  verdict->why = why;
}

// Keeps the first reason of several. The verdict goes on being worked out, since a client may also
// accept the message.
void mayFail(Verdict* verdict, const std::string& why) {
  if (!verdict->mayFail) verdict->why = why;
  verdict->mayFail = true;
}

// RFC 9112 §6.3 and §7.1; false where the message is not whole.
bool http1Content(const ScriptHop& hop, const Head& head, bool tls, Verdict* verdict,
                  std::string* content) {
  const std::vector<std::string> codings = ListElements(values(head, "transfer-encoding"));
  const std::vector<std::string> lengthValues = values(head, "content-length");
  // A transfer coding decides the framing alone: the lengths beside it are not even parsed, only
  // noted as grounds to refuse.
  if (!codings.empty()) {
    // Only chunked was asked for, once.
    if (codings.size() != 1 || !SameIgnoringCase(codings.front(), "chunked")) {
      fail(verdict, "a transfer coding other than chunked");
      return false;
    }
    if (!lengthValues.empty()) mayFail(verdict, "Transfer-Encoding and Content-Length");
    const ChunkedBody body = ReadChunked(hop.raw);
    if (!body.complete) {
      fail(verdict, "the chunked body is cut or malformed");
      return false;
    }
    for (const std::string& chunk : body.chunks) *content += chunk;
    return true;
  }
  if (!lengthValues.empty()) {
    const std::vector<std::string> lengths = ListElements(lengthValues);
    std::string number;
    for (const std::string& length : lengths) {
      if (!AllDigits(length)) {
        fail(verdict, "a Content-Length that is not a number");
        return false;
      }
      // Leading zeros are dropped so that equal numbers compare equal: "05, 5" agrees, "5, 6"
      // conflicts. One digit is kept, so "000" becomes "0" and number is empty only before the
      // first element.
      std::string_view digits = length;
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
      if (!number.empty() && number != digits) {
        fail(verdict, "conflicting Content-Length values");
        return false;
      }
      number = digits;
    }
    if (number.empty()) {
      fail(verdict, "an empty Content-Length");
      return false;
    }
    // The digit count is tested first because stoull throws on overflow; 18 digits always fit in
    // 64 bits. Bytes beyond the length are ignored, as in the library's replies.
    if (number.size() > 18 || std::stoull(number) > hop.raw.size()) {
      fail(verdict, "fewer bytes than the Content-Length");
      return false;
    }
    *content = hop.raw.substr(0, std::stoull(number));
    return true;
  }
  if (hop.ending == Ending::kReset) {
    fail(verdict, "a body to the close, and the connection was reset");
    return false;
  }
  // Over TLS a close without the alert cannot be told from a truncated body. Over plain HTTP there
  // is no such sign, so any close but a reset ends the body.
  if (tls && hop.ending != Ending::kCloseAlert) {
    fail(verdict, "a body to the close over TLS without the close alert");
    return false;
  }
  *content = hop.raw;
  return true;
}

bool onlyEnds(const Frame& frame) {
  return (frame.kind == FrameKind::kData && frame.endStream && frame.data.empty()) ||
         frame.kind == FrameKind::kTrailers;
}

// RFC 9113 §8.1: the stream's end ends the message, and a content-length must equal the DATA
// it carries.
bool http2Content(const ScriptHop& hop, const Head& head, Verdict* verdict, std::string* content) {
  const std::vector<std::string> lengthValues = values(head, "content-length");
  const bool hasLength = !lengthValues.empty();
  // stoull throws on text without digits; Judge calls this only for heads that Http2HeadMalformed
  // has let through.
  const size_t length = hasLength ? std::stoull(lengthValues.front()) : 0;
  if (hop.headEndStream) {
    if (length > 0) fail(verdict, "END_STREAM on a head whose content-length is not 0");
    // Judge returns after each failure, so mustFail can only have been set by the line above.
    return !verdict->mustFail;
  }
  const std::vector<Frame>& frames = hop.frames;
  // Met at a frame's end: the message is whole where a frame that only ends the stream follows;
  // anything else after it the library may never read.
  const auto met = [&](size_t next) {
    // The message is whole in either case; this only decides whether refusing it is allowed too.
    // After 5 of 5 bytes, an empty DATA frame with END_STREAM leaves no such leeway, while a reset
    // or no further frame does.
    if (next >= frames.size() || !onlyEnds(frames[next])) {
      mayFail(verdict, "content-length met, then no END_STREAM");
    }
    return true;
  };
  if (hasLength && length == 0) return met(0);
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame& frame = frames[i];
    if (frame.kind == FrameKind::kData) {
      // content must come in empty, since its size is the count of DATA bytes so far.
      if (hasLength && content->size() + frame.data.size() > length) {
        fail(verdict, "more DATA than the content-length");
        return false;
      }
      *content += frame.data;
      if (hasLength && content->size() == length) {
        return frame.endStream || met(i + 1);
      }
      if (!frame.endStream) continue;
      // Only a frame with END_STREAM gets here, and a met length has returned above: with a length
      // the body is short, without one it is whole.
      if (hasLength) {
        fail(verdict, "END_STREAM before the content-length was met");
        return false;
      }
      return true;
    }
    if (frame.kind == FrameKind::kTrailers && !hasLength) return true;
    // Any reset fails, even one with NO_ERROR after a body without a length, for which the
    // library's reply carries no error.
    fail(verdict, frame.kind == FrameKind::kTrailers ? "trailers before the content-length was met"
                                                     : "the stream ended without END_STREAM");
    return false;
  }
  fail(verdict, "the stream never ended");
  return false;
}

// RFC 9110 §8.4: only gzip was asked for, once; identity is no coding.
void decode(const Head& head, const std::string& content, Verdict* verdict) {
  int gzip = 0;
  for (const std::string& coding : ListElements(values(head, "content-encoding"))) {
    // Not counted, so "gzip, identity" is still a single gzip.
    if (SameIgnoringCase(coding, "identity")) continue;
    if (!SameIgnoringCase(coding, "gzip")) {
      fail(verdict, "a content coding that was not asked for");
      return;
    }
    ++gzip;
  }
  if (gzip > 1) {
    fail(verdict, "gzip more than once");
    return;
  }
  if (gzip == 0) {
    verdict->body = content;
    return;
  }
  // Has to come before gunzip, which accepts empty data as zero members and would leave no room
  // for a refusal.
  if (content.empty()) {
    // No gzip stream at all: the exchange takes it for empty data.
    mayFail(verdict, "an empty gzip body");
    return;
  }
  if (!gunzip(content, &verdict->body)) fail(verdict, "the gzip data is not whole");
}

}  // namespace

// Walks the hops as a client would, following redirects until a reply is final, and judges only
// that reply's body. Each certain failure returns at once; grounds for a permitted refusal
// accumulate over the hops.
Verdict Judge(const Script& script) {
  Verdict verdict;
  const long expected = script.post ? 201 : 200;
  bool https = script.https;
  long long elapsed = 0;
  for (size_t i = 0;; ++i) {
    // Reached when the last scripted hop is a redirect that was followed, or when the script has
    // no hops.
    if (i >= script.hops.size()) {
      fail(&verdict, "a hop with no reply");
      return verdict;
    }
    const ScriptHop& hop = script.hops[i];
    const long long remaining = kDeadlineMs - elapsed;
    // A wait that uses up the budget exactly still passes, but the next hop then finds nothing
    // left: after 2000 ms, a head at 1000 is taken and one at 1001 fails.
    if (remaining <= 0 || hop.noReply != NoReply::kNone || hop.headWaitMs > remaining ||
        hop.cutHead) {
      fail(&verdict, "no head within the deadline");
      return verdict;
    }
    elapsed += hop.headWaitMs;
    const Head head = readHead(hop.headers);
    verdict.unclear = verdict.unclear || head.unclear;
    if (head.irregular) mayFail(&verdict, "a folded, blank-before-colon or malformed head line");
    if (hop.http2 && Http2HeadMalformed(hop.headers)) {
      fail(&verdict, "a malformed HTTP/2 head");
      return verdict;
    }
    const std::vector<std::string> locations = values(head, "location");
    // The last Location decides. Where it is missing or empty, the redirect status is judged as a
    // final one and fails as unexpected.
    if (isFollowedRedirect(hop.status) && !locations.empty() && !locations.back().empty()) {
      if (locations.size() > 1) mayFail(&verdict, "more than one Location");
      // The index starts at 0, so nine redirects are followed and the one at index 9 fails.
      if (i + 1 >= kMaxRedirects) {
        fail(&verdict, "too many redirects");
        return verdict;
      }
      const Target target = locationTarget(locations.back());
      if (target == Target::kRefused || (https && target == Target::kHttp)) {
        fail(&verdict, "a redirect that cannot be followed");
        return verdict;
      }
      if (target == Target::kUnknown) verdict.unclear = true;
      // Carries the scheme to the next hop: an absolute target sets it, any other keeps it. The
      // final hop's value decides whether its body needs the close alert.
      https = target == Target::kHttps || (https && target != Target::kHttp);
      continue;
    }
    if (hop.status != expected) {
      fail(&verdict, "a status that was not expected");
      return verdict;
    }
    if (hop.bodyWaitMs > kDeadlineMs - elapsed) {
      fail(&verdict, "the body after the deadline");
      return verdict;
    }
    // A body that arrives exactly at the deadline may go either way: after 1000 ms, a wait of 2000
    // may fail and one of 2001 must.
    if (hop.bodyWaitMs == kDeadlineMs - elapsed) mayFail(&verdict, "the body at the deadline");
    std::string content;
    const bool whole = hop.http2 ? http2Content(hop, head, &verdict, &content)
                                 : http1Content(hop, head, https, &verdict, &content);
    // Where the body is not whole, the reason has already been recorded and the verdict's body
    // stays empty.
    if (whole) decode(head, content, &verdict);
    // Set only once a final reply with the expected status has its body judged; the earlier
    // returns leave it untouched.
    verdict.hops = i + 1;
    return verdict;
  }
}

}  // namespace fuzz
