// SPDX-License-Identifier: Apache-2.0
#include "net/reply_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gzip_member.h"

namespace tarnel {
namespace {

// Counts from the end, with 1 as the last byte, so fromEnd must lie between 1 and the size. A gzip
// member ends in a four-byte checksum and a four-byte length, both lowest byte first: 8 damages
// the checksum and 4 the length.
std::string flipped(std::string data, size_t fromEnd) {
  data[data.size() - fromEnd] = static_cast<char>(data[data.size() - fromEnd] ^ 1);
  return data;
}

// added starts out true so that an empty input, for which Add is not called, counts as accepted
// and still reaches Finish.
struct Decoded {
  bool added = true;
  bool whole = false;
  std::string body;
  std::string err;
};

// Feeds `data` in pieces of `pieceSize` bytes, then asks whether the body is whole.
Decoded decode(ContentCoding coding, const std::string& data, size_t pieceSize,
               BodyLimits limits = {}) {
  BodyDecoder decoder(coding, std::move(limits));
  Decoded result;
  // Stops at the first refused piece, so err keeps the reason that Add gave. pieceSize must not be
  // 0, or the loop would not advance; the last piece may be shorter, since substr stops at the
  // end.
  for (size_t at = 0; at < data.size() && result.added; at += pieceSize) {
    result.added =
        decoder.Add(std::string_view(data).substr(at, pieceSize), &result.body, &result.err);
  }
  // A body cut short can be perfectly valid as far as it goes, so it takes this last question to
  // notice that the end is missing.
  if (result.added) result.whole = decoder.Finish(&result.err);
  return result;
}

// Several header values and one value with commas are treated as the same list. Case and outer
// spaces do not matter and identity adds nothing, so "identity, gzip" is plain gzip. A second
// gzip, a parameter such as ;q=1 and the alias x-gzip are all refused.
TEST(ContentCoding, OnlyGzipOnceOrIdentityIsTaken) {
  const struct {
    std::vector<std::string> values;
    bool ok;
    ContentCoding coding;
  } cases[] = {
      {{}, true, ContentCoding::kIdentity},
      {{"identity"}, true, ContentCoding::kIdentity},
      {{""}, true, ContentCoding::kIdentity},
      {{"gzip"}, true, ContentCoding::kGzip},
      {{" GZip "}, true, ContentCoding::kGzip},
      {{"identity, gzip"}, true, ContentCoding::kGzip},
      {{"gzip", "identity"}, true, ContentCoding::kGzip},
      {{"gzip, gzip"}, false, {}},
      {{"gzip", "gzip"}, false, {}},
      {{"deflate"}, false, {}},
      {{"br"}, false, {}},
      {{"zstd"}, false, {}},
      {{"x-gzip"}, false, {}},
      {{"gzip, br"}, false, {}},
      {{"gzip;q=1"}, false, {}},
  };
  for (const auto& c : cases) {
    ContentCoding coding{};
    std::string err;
    const std::string label = ::testing::PrintToString(c.values);
    EXPECT_EQ(ChooseContentCoding(c.values, &coding, &err), c.ok) << label;
    // The coding is compared for accepted rows only; the {} in a refused row is a filler that
    // nothing checks.
    if (c.ok) {
      EXPECT_EQ(coding, c.coding) << label;
    }
    if (!c.ok) {
      EXPECT_FALSE(err.empty()) << label;
    }
  }
}

// ESC [2J clears the screen on many terminals. Printed raw, a reply header could wipe the very
// message that reports it, so the escape byte is shown as \x1b text.
TEST(ContentCoding, RefusedCodingIsQuotedWithControlBytesEscaped) {
  ContentCoding coding{};
  std::string err;
  EXPECT_FALSE(ChooseContentCoding({"b\x1b[2Jr"}, &coding, &err));
  EXPECT_EQ(err, "the reply is in an encoding that was not asked for: \"b\\x1b[2Jr\"");
}

// Unlike the content coding, identity is refused here and chunked may not be combined with
// anything, in one value or across two. No values at all is fine and means not chunked.
TEST(TransferCoding, OnlyChunkedAloneIsTaken) {
  const struct {
    std::vector<std::string> values;
    bool ok;
    bool chunked;
  } cases[] = {
      {{}, true, false},
      {{"chunked"}, true, true},
      {{"Chunked "}, true, true},
      {{"gzip, chunked"}, false, false},
      {{"gzip", "chunked"}, false, false},
      {{"chunked, chunked"}, false, false},
      {{"identity"}, false, false},
  };
  for (const auto& c : cases) {
    bool chunked = false;
    std::string err;
    const std::string label = ::testing::PrintToString(c.values);
    EXPECT_EQ(CheckTransferCoding(c.values, &chunked, &err), c.ok) << label;
    // Compared for refused rows as well: the flag must remain false even where chunked is part of
    // the refused list.
    EXPECT_EQ(chunked, c.chunked) << label;
  }
}

// The values are compared as numbers, so "05" agrees with "5" and "0" with "00". A header that is
// absent is fine, but one that is present and empty is not, and neither a sign nor an inner space
// is accepted.
TEST(ContentLength, RepeatsMustAgree) {
  const struct {
    std::vector<std::string> values;
    bool ok;
  } cases[] = {
      {{}, true},          {{"5"}, true},       {{"5", "5"}, true},
      {{"5, 5"}, true},    {{"05", "5"}, true}, {{"0", "00"}, true},
      {{"3", "5"}, false}, {{"5, 6"}, false},   {{"5", "5, 6"}, false},
      {{"abc"}, false},    {{"-1"}, false},     {{"5 5"}, false},
      {{""}, false},       {{"+5"}, false},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(ContentLengthsAgree(c.values, &err), c.ok) << ::testing::PrintToString(c.values);
  }
}

TEST(BodyEnd, ReachedOnlyWhereTheStreamEndedOrTheFramingWasComplete) {
  const struct {
    BodyFraming framing;
    bool reached;
  } cases[] = {
      // HTTP/2: the stream's end, or a content-length met; a reset before either leaves the
      // body cut, and no other sign of an end makes up for it.
      {{.http2 = true, .streamEnded = true, .tls = true}, true},
      {{.http2 = true, .lengthMet = true, .tls = true}, true},
      {{.http2 = true, .tls = true}, false},
      {{.http2 = true, .framedByHeaders = true, .tls = true, .closeAlert = true}, false},
      // HTTP/1: a length or chunks, or else an end of the connection made on purpose.
      {{.framedByHeaders = true, .tls = true}, true},
      {{.framedByHeaders = true}, true},
      {{}, true},
      {{.tls = true, .closeAlert = true}, true},
      {{.tls = true}, false},
      {{.streamEnded = true, .tls = true}, false},
  };
  for (const auto& c : cases) {
    const BodyFraming& f = c.framing;
    SCOPED_TRACE(testing::Message() << "http2=" << f.http2 << " ended=" << f.streamEnded
                                    << " met=" << f.lengthMet << " framed=" << f.framedByHeaders
                                    << " tls=" << f.tls << " alert=" << f.closeAlert);
    std::string err;
    EXPECT_EQ(BodyEndReached(f, &err), c.reached);
    EXPECT_EQ(err.empty(), c.reached) << err;
  }
}

TEST(BodyDecoder, GzipCountsOnlyWhenWhole) {
  const std::string text = "the stored secret, long enough to compress: " + std::string(5000, 'x');
  const std::string member = GzipMember(text);
  const struct {
    const char* name;
    std::string data;
    bool added;
    bool whole;
    std::string body;
  } cases[] = {
      {"whole", member, true, true, text},
      {"two members", member + GzipMember("more"), true, true, text + "more"},
      {"empty member", GzipMember(""), true, true, ""},
      {"nothing at all: empty data", "", true, true, ""},
      {"cut in the middle", member.substr(0, member.size() / 2), true, false, {}},
      {"without its trailer", member.substr(0, member.size() - 8), true, false, text},
      {"trailer cut short", member.substr(0, member.size() - 3), true, false, text},
      {"second member cut", member + GzipMember("more").substr(0, 12), true, false, {}},
      {"wrong checksum", flipped(member, 8), false, false, {}},
      {"wrong length", flipped(member, 4), false, false, {}},
      {"garbage after the member", member + "junk", false, false, {}},
      {"zero bytes after the member", member + std::string(4, '\0'), false, false, {}},
      {"zlib wrapper, not gzip",
       std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8),
       false,
       false,
       {}},
  };
  for (const auto& c : cases) {
    // Whole pieces and single bytes: how the body is split must not matter.
    for (const size_t pieceSize : {size_t{1} << 20, size_t{1}}) {
      const Decoded result = decode(ContentCoding::kGzip, c.data, pieceSize);
      EXPECT_EQ(result.added, c.added) << c.name << " / " << pieceSize << ": " << result.err;
      EXPECT_EQ(result.whole, c.whole) << c.name << " / " << pieceSize << ": " << result.err;
      if (c.whole) {
        EXPECT_EQ(result.body, c.body) << c.name;
      }
      if (!c.whole) {
        EXPECT_FALSE(result.err.empty()) << c.name;
      }
    }
  }
}

TEST(BodyDecoder, IdentityPassesAsItIs) {
  // The explicit length of 11 keeps the bytes after the NUL. The last two bytes are the ones a
  // gzip member starts with, and they must pass through untouched. Pieces of 3 leave a shorter one
  // of 2 at the end.
  const std::string data("raw\0bytes\x1f\x8b", 11);
  const Decoded result = decode(ContentCoding::kIdentity, data, 3);
  EXPECT_TRUE(result.whole);
  EXPECT_EQ(result.body, data);
  EXPECT_TRUE(decode(ContentCoding::kIdentity, "", 1).whole);
}

TEST(BodyDecoder, LargeBodyKeepsEveryByteAsItsBufferGrows) {
  // Several huge pages' worth, of an odd length, with no two neighbouring pages alike.
  std::string data((size_t{6} << 20) + 123, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7) ^ (i >> 12));
  const struct {
    const char* name;
    ContentCoding coding;
    size_t reserved;  // room made before the first piece, as from a Content-Length
  } cases[] = {
      {"identity, nothing reserved", ContentCoding::kIdentity, 0},
      {"identity, all of it reserved", ContentCoding::kIdentity, data.size()},
      {"identity, a length that claims too little", ContentCoding::kIdentity, 3 << 20},
      {"gzip, the compressed length reserved", ContentCoding::kGzip, 100 << 10},
  };
  for (const auto& c : cases) {
    const std::string input = c.coding == ContentCoding::kGzip ? GzipMember(data) : data;
    BodyDecoder decoder(c.coding, BodyLimits{});
    std::string body;
    std::string err;
    ReserveBody(&body, c.reserved);
    bool added = true;
    for (size_t at = 0; at < input.size() && added; at += 100 << 10) {
      added = decoder.Add(std::string_view(input).substr(at, 100 << 10), &body, &err);
    }
    EXPECT_TRUE(added && decoder.Finish(&err)) << c.name << ": " << err;
    EXPECT_TRUE(body == data) << c.name << ": " << body.size() << " bytes";
  }
}

TEST(BodyDecoder, SizeLimitHoldsForEveryCoding) {
  const size_t limit = size_t{1} << 20;
  const std::string zeros(limit, '\0');
  const struct {
    const char* name;
    std::string data;
    ContentCoding coding;
    bool whole;
  } cases[] = {
      {"identity at the limit", zeros, ContentCoding::kIdentity, true},
      {"identity past it", zeros + "x", ContentCoding::kIdentity, false},
      {"gzip at the limit", GzipMember(zeros), ContentCoding::kGzip, true},
      {"gzip past it", GzipMember(zeros + "x"), ContentCoding::kGzip, false},
      // A thousandfold expansion: each piece inflates far past the limit.
      {"bomb", GzipMember(std::string(16 * limit, '\0')), ContentCoding::kGzip, false},
  };
  for (const auto& c : cases) {
    const Decoded result = decode(c.coding, c.data, 16 << 10, BodyLimits{limit});
    EXPECT_EQ(result.whole, c.whole) << c.name << ": " << result.err;
    EXPECT_LE(result.body.size(), limit) << c.name;
    if (!c.whole) {
      EXPECT_EQ(result.err, "the reply body is larger than 1048576 bytes") << c.name;
    }
  }
}

TEST(BodyDecoder, DeadlineIsAskedBetweenSlicesOfOnePiece) {
  // One piece of a bomb: the deadline passes after the third slice, and decoding stops there
  // instead of inflating the whole piece.
  const std::string bomb = GzipMember(std::string(size_t{8} << 20, '\0'));
  int asked = 0;
  BodyDecoder decoder(ContentCoding::kGzip, BodyLimits{kMaxBodySize, [&] { return ++asked > 2; }});
  std::string body;
  std::string err;
  EXPECT_FALSE(decoder.Add(bomb, &body, &err));
  EXPECT_TRUE(decoder.PastDeadline());
  EXPECT_EQ(asked, 3);
  EXPECT_LE(body.size(), size_t{3} << 16);
  EXPECT_FALSE(decoder.Add("more", &body, &err));
  EXPECT_FALSE(decoder.Finish(&err));
}

}  // namespace
}  // namespace tarnel
