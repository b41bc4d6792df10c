// SPDX-License-Identifier: Apache-2.0
#include "records/records.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "records/json_string.h"

namespace tarnel {
namespace {

using namespace std::string_literals;

// ---- Encoding RequestData ----

RequestData request(std::string dataValue, int32_t create, bool once, bool words, std::string lang,
                    std::string clientVersion) {
  // Strings come in by value and are moved into the record, so a table row can pass literals
  // without a second copy. The caller names all six fields; a row that wants the default record
  // writes {} instead.
  RequestData data;
  data.DataValue = std::move(dataValue);
  data.Create = create;
  data.Once = once;
  data.Words = words;
  data.Lang = std::move(lang);
  data.ClientVersion = std::move(clientVersion);
  return data;
}

// Pairs a record with the exact text expected for it. The comparison is byte for byte, so member
// order and the lack of spaces are part of the expectation.
struct EncodeCase {
  RequestData data;
  std::string json;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of EncodeCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.json; }

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, WritesMembersInOrderAndOmitsEmptyOnes) {
  EXPECT_EQ(EncodeRequestData(GetParam().data), GetParam().json);
  EXPECT_EQ(EncodedRequestDataSize(GetParam().data), GetParam().json.size());
}

// A value written in pieces gives the body that the whole value gives.
TEST(EncodeRequestData, AValueWrittenInPieces) {
  const RequestData data = request("line one\nline \"two\"\n<&>", 0, true, false, "de", "0.1.2");
  for (const std::size_t piece : {1U, 3U, 100U}) {
    RequestDataWriter writer(0);
    for (std::size_t at = 0; at < data.DataValue.size(); at += piece) {
      writer.AppendValue(std::string_view(data.DataValue).substr(at, piece));
    }
    EXPECT_EQ(writer.Finish(data), EncodeRequestData(data)) << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncodeTest,
    testing::Values(
        EncodeCase{
            request("a b", 0, true, true, "en", "0.1.2"),
            R"({"data_value":"a b","once":true,"words":true,"lang":"en","client_version":"0.1.2"})"},
        EncodeCase{request("", 16, false, false, "en", "0.1.2"),
                   R"({"create":16,"lang":"en","client_version":"0.1.2"})"},
        EncodeCase{request("hi", 0, false, false, "fr", "0.1.2"),
                   R"({"data_value":"hi","lang":"fr","client_version":"0.1.2"})"},
        EncodeCase{{}, R"({"lang":"","client_version":""})"},
        EncodeCase{request("", 0, false, true, "", ""),
                   R"({"words":true,"lang":"","client_version":""})"},
        EncodeCase{
            request("x", INT32_MIN, true, false, "", ""),
            R"({"data_value":"x","create":-2147483648,"once":true,"lang":"","client_version":""})"},
        EncodeCase{
            request("<b>\n\"", 0, false, false, "e&n", "\xFF"),
            R"({"data_value":"\u003cb\u003e\n\"","lang":"e\u0026n","client_version":"\ufffd"})"}));

// ---- Decoding RespData ----

// The fields that are set, on one line, so a failing case shows the whole record.
std::string summary(const RespData& data) {
  // A record with nothing set gives an empty text, which is how the tables say that nothing was
  // stored. A stored zero or empty text looks the same as an untouched field here.
  std::string text;
  // The space goes in front of a part and only when text is already there, so there is none at
  // either end whichever fields are missing.
  const auto add = [&text](std::string_view part) {
    if (!text.empty()) text += ' ';
    text += part;
  };
  if (!data.Id.empty()) add("id=" + data.Id);
  if (!data.Url.empty()) add("url=" + data.Url);
  if (!data.Expires.empty()) add("expires=" + data.Expires);
  // One of the two texts is enough to show the whole pair, so a lone algorithm "x" appears as
  // {Algorithm:x Mode:} and the missing mode stays visible.
  if (!data.Encryption.Algorithm.empty() || !data.Encryption.Mode.empty()) {
    add(FormatEncryption(data.Encryption));
  }
  const ScryptParams& scrypt = data.Scrypt;
  // One non-zero number or a non-empty salt brings out all five values. {"n":1} gives {Salt:[] N:1
  // R:0 P:0 KeyLength:0}, so a row also checks that the other four were left alone.
  if (!scrypt.Salt.empty() || scrypt.N != 0 || scrypt.R != 0 || scrypt.P != 0 ||
      scrypt.KeyLength != 0) {
    add(FormatScrypt(scrypt));
  }
  return text;
}

// The expected record is written in the form that summary() gives; an empty one means that
// decoding succeeds and sets nothing.
struct DecodeCase {
  std::string body;
  std::string record;
};

// PrintToString quotes the body and escapes its control characters, which keeps bodies with line
// breaks or stray bytes readable in the test output.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << testing::PrintToString(c.body); }

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

constexpr std::string_view kNoIdentifier =
    R"(the reply holds no identifier: member "id" is missing, null or empty)";

TEST_P(DecodeTest, StoresTheMembers) {
  RespData data;
  std::string err;
  const bool decoded = DecodeRespData(GetParam().body, &data, &err);
  EXPECT_EQ(summary(data), GetParam().record);
  // Without an identifier the members are stored all the same, and decoding fails for that alone.
  if (data.Id.empty()) {
    EXPECT_FALSE(decoded);
    EXPECT_EQ(err, kNoIdentifier);
  } else {
    EXPECT_TRUE(decoded) << err;
  }
}

// The DecodeTest tables share one test body, and their prefixes (Members, Names and so on) must
// differ to keep the test names unique. Raw strings that run over two lines put a line break and
// spaces between tokens, which JSON allows. The salt "AQID" is the sextets 0, 16, 8 and 3, which
// regroup into the bytes 1, 2 and 3. A body of just null counts as a record with nothing set, not
// as a mismatch.
INSTANTIATE_TEST_SUITE_P(
    Members, DecodeTest,
    testing::Values(
        DecodeCase{
            R"({"id":"copper-lamp","url":"https://h/collect/copper-lamp","expires":"in 1 day",
                     "encryption":{"algorithm":"aes","mode":"gcm"},
                     "scrypt":{"salt":"AQID","n":32768,"r":8,"p":1,"key_length":32}})",
            "id=copper-lamp url=https://h/collect/copper-lamp expires=in 1 day "
            "{Algorithm:aes Mode:gcm} {Salt:[1 2 3] N:32768 R:8 P:1 KeyLength:32}"},
        // Any order; unknown members, however nested, are ignored.
        DecodeCase{R"({"scrypt":{"p":2,"cost":"x","n":1},"extra":{"deep":[1,{"x":null}],"n":"s"},
                     "more":1e5,"flag":true,"id":"a"})",
                   "id=a {Salt:[] N:1 R:0 P:2 KeyLength:0}"},
        // Numbers beyond what a double or a 64-bit integer holds are valid JSON too.
        DecodeCase{R"({"big":1e400,"id":"a","more":{"n":-)" + std::string(400, '9') +
                       R"(,"e":[0e999,1E+309,-1.5e-400]},"scrypt":{"cost":1e400,"n":1}})",
                   "id=a {Salt:[] N:1 R:0 P:0 KeyLength:0}"},
        DecodeCase{" \r\n\t{}\n ", ""}, DecodeCase{"null", ""}, DecodeCase{" null ", ""}));

// Names match whatever their case, but not by prefix or with other separators. The literals with
// raw bytes are split because a \x escape takes in all hex digits that follow: joined, \xBF and
// the c of "crypt" would be read as one escape. In the last row the Kelvin sign does count as k,
// yet the name is then "ky_length", one letter short, so it matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, DecodeTest,
    testing::Values(
        DecodeCase{R"({"ID":"a","Url":"u","EXPIRES":"e","Encryption":{"ALGORITHM":"x","MoDe":"y"},
                     "SCRYPT":{"SALT":"AQ==","N":1,"R":2,"P":3,"KEY_LENGTH":4}})",
                   "id=a url=u expires=e {Algorithm:x Mode:y} {Salt:[1] N:1 R:2 P:3 KeyLength:4}"},
        // Long s and the Kelvin sign fold to s and k, written raw or escaped.
        DecodeCase{"{\"\xC5\xBF"
                   "crypt\":{\"\\u017falt\":\"AQ==\",\"\xE2\x84\xAA"
                   "ey_length\":7}}",
                   "{Salt:[1] N:0 R:0 P:0 KeyLength:7}"},
        // Other look-alikes match nothing.
        DecodeCase{R"({"\u0131d":"dotless","i d":"x","id ":"y","key-length":1,"keylength":2})", ""},
        DecodeCase{R"({"scrypt":{"\u212ay_length":1,"key_lengt":2,"Key_Lengths":3}})", ""}));

// Members take effect in the order of the body. In the merge row the first object leaves N 1 and R
// 2; the second sets R to 3 and P to 4 without resetting N, giving 1, 3, 4. In the same way
// "scrypt":null after {"n":5} keeps the 5, and a null salt empties the bytes but leaves the P
// stored before it.
INSTANTIATE_TEST_SUITE_P(
    DuplicatesAndNull, DecodeTest,
    testing::Values(
        // The later member wins, whatever its spelling.
        DecodeCase{R"({"id":"a","ID":"b"})", "id=b"}, DecodeCase{R"({"Id":"a","id":"b"})", "id=b"},
        DecodeCase{R"({"scrypt":{"n":1,"N":2,"n":3}})", "{Salt:[] N:3 R:0 P:0 KeyLength:0}"},
        // Null leaves a text, number or object as it was ...
        DecodeCase{R"({"id":"a","id":null,"url":null})", "id=a"},
        DecodeCase{R"({"scrypt":{"n":5,"n":null},"scrypt":null,"encryption":null})",
                   "{Salt:[] N:5 R:0 P:0 KeyLength:0}"},
        // ... but clears the salt.
        DecodeCase{R"({"scrypt":{"salt":"AQID","p":1,"salt":null}})",
                   "{Salt:[] N:0 R:0 P:1 KeyLength:0}"},
        // A repeated object adds to the earlier one, member by member.
        DecodeCase{R"({"scrypt":{"n":1,"r":2},"Scrypt":{"r":3,"p":4},
                     "encryption":{"algorithm":"a"},"encryption":{"mode":"m"}})",
                   "{Algorithm:a Mode:m} {Salt:[] N:1 R:3 P:4 KeyLength:0}"}));

INSTANTIATE_TEST_SUITE_P(
    Texts, DecodeTest,
    testing::Values(DecodeCase{R"({"id":"\u00e9\n\"\/\\\ud83d\ude00"})",
                               "id=\xC3\xA9\n\"/\\\xF0\x9F\x98\x80"},
                    // Raw bytes that are not valid UTF-8 become U+FFFD, one per byte.
                    DecodeCase{"{\"id\":\"a\xFF"
                               "b\xE2\x82"
                               "c\xC3\xA9\"}",
                               "id=a\xEF\xBF\xBD"
                               "b\xEF\xBF\xBD\xEF\xBF\xBD"
                               "c\xC3\xA9"},
                    DecodeCase{R"({"url":"a\u0000b"})", "url=a\0b"s}));

// Both ends of the 32-bit range are accepted. -0 has neither fraction nor exponent and is stored
// as 0, whereas IntFieldTest expects -0.0 to be refused. The large n and r bring the whole record
// out, so the two zeros can be seen as well.
INSTANTIATE_TEST_SUITE_P(Numbers, DecodeTest,
                         testing::Values(DecodeCase{
                             R"({"scrypt":{"n":-2147483648,"r":2147483647,"p":-0,"key_length":0}})",
                             "{Salt:[] N:-2147483648 R:2147483647 P:0 KeyLength:0}"}));

// The argument is JSON source, not salt text: a string has to bring its own quotes, so that
// arrays, numbers and objects fit in the same place. saltBody("[]") gives {"scrypt":{"salt":[]}}.
std::string saltBody(const std::string& salt) { return R"({"scrypt":{"salt":)" + salt + "}}"; }

// Takes the bytes as summary() prints them, in decimal with spaces between. With no bytes the
// scrypt part would hold nothing but zeros, and summary() leaves that out, hence the empty text.
std::string withSalt(std::string_view bytes) {
  return bytes.empty() ? "" : "{Salt:[" + std::string(bytes) + "] N:0 R:0 P:0 KeyLength:0}";
}

// The \r and \n in these raw strings are JSON escapes, so base64 decoding meets real line breaks.
// "+/+/" is the sextets 62, 63, 62, 63, which regroup into 251, 255 and 191. In "AR==" the R is
// 17, binary 010001: its top two bits complete the byte 1 and the lower four are dropped, so the
// result equals that of "AQ==". A null element of an array counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Salt, DecodeTest,
    testing::Values(DecodeCase{saltBody(R"("")"), ""},
                    DecodeCase{saltBody(R"("AQID")"), withSalt("1 2 3")},
                    DecodeCase{saltBody(R"("AQI=")"), withSalt("1 2")},
                    DecodeCase{saltBody(R"("AQ==")"), withSalt("1")},
                    DecodeCase{saltBody(R"("+/+/AAAA")"), withSalt("251 255 191 0 0 0")},
                    // Line breaks are skipped anywhere, padding included.
                    DecodeCase{saltBody(R"("\r\nAQ\r\nID\n")"), withSalt("1 2 3")},
                    DecodeCase{saltBody(R"("\nAQ=\r\n=\n")"), withSalt("1")},
                    DecodeCase{saltBody(R"("\r\n")"), ""},
                    // Non-zero bits left over in the last character are accepted.
                    DecodeCase{saltBody(R"("AR==")"), withSalt("1")},
                    DecodeCase{saltBody(R"("AQJ=")"), withSalt("1 2")},
                    DecodeCase{saltBody("[0,255,null,7]"), withSalt("0 255 0 7")},
                    DecodeCase{saltBody("[]"), ""},
                    // A later salt replaces the earlier one wholly.
                    DecodeCase{R"({"scrypt":{"salt":"AQID","salt":[9]}})", withSalt("9")},
                    DecodeCase{R"({"scrypt":{"salt":[1,2,3]},"scrypt":{"SALT":"BA=="}})",
                               withSalt("4")}));

// The object and its 63 arrays make exactly 64 levels. The arrays sit under a member the record
// does not know, so ignored values count towards the depth too; one more bracket is refused in the
// NotJson table.
TEST(DecodeRespData, NestingUpToSixtyFourLevelsDecodes) {
  // The object around "x" is the first level.
  const std::string body = R"({"id":"a","x":)" + std::string(63, '[') + std::string(63, ']') + "}";
  RespData data;
  std::string err;
  ASSERT_TRUE(DecodeRespData(body, &data, &err)) << err;
  EXPECT_EQ(data.Id, "a");
}

// Failures: the error text, and what was stored all the same.
struct FailCase {
  // The body is given whole, so a row may also hold text that is not JSON at all.
  std::string body;
  std::string err;
  // The default initializer lets rows that expect nothing stored leave this out.
  std::string record{};  // what is stored all the same; empty for none
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << testing::PrintToString(c.body); }

class DecodeFailTest : public testing::TestWithParam<FailCase> {};

// The record is compared after the failure on purpose: a value of the wrong type does not undo the
// members around it, and callers can see those in the record even though the result is false.
TEST_P(DecodeFailTest, FailsWithThePlainReason) {
  RespData data;
  std::string err;
  EXPECT_FALSE(DecodeRespData(GetParam().body, &data, &err));
  EXPECT_EQ(err, GetParam().err);
  EXPECT_EQ(summary(data), GetParam().record);
}

// No row here expects a record, not even {"id":"a"} x, whose id comes before the fault: text that
// is not valid JSON stores nothing. Offsets count from 0 and point at the byte that cannot be
// taken; for "not json" that is the o, where null would need a u. With an object of 14 bytes
// before the first bracket, the 64th bracket is level 65 and lies at 14 + 63 = 77. Literals with a
// NUL need the s suffix, or they would end there.
INSTANTIATE_TEST_SUITE_P(
    NotJson, DecodeFailTest,
    testing::Values(
        FailCase{"", "invalid JSON at byte 0: The document is empty."},
        FailCase{" \n", "invalid JSON at byte 2: The document is empty."},
        FailCase{"not json", "invalid JSON at byte 1: Invalid value."},
        FailCase{R"({"id" "a"})",
                 "invalid JSON at byte 6: Missing a colon after a name of object member."},
        FailCase{
            R"({"id":"a"} x)",
            "invalid JSON at byte 11: The document root must not be followed by other values."},
        FailCase{
            R"({"id":"a"}{})",
            "invalid JSON at byte 10: The document root must not be followed by other values."},
        FailCase{R"({"id":"a",})", "invalid JSON at byte 10: Missing a name for object member."},
        FailCase{"{\"id\":\"a\"}\0"s, "invalid JSON at byte 10: unexpected NUL byte."},
        FailCase{"{\"id\":\"a\0\"}"s, "invalid JSON at byte 8: unexpected NUL byte."},
        FailCase{"\xEF\xBB\xBF{}", "invalid JSON at byte 0: Invalid value."},
        FailCase{"// c\n{}", "invalid JSON at byte 0: Invalid value."},
        FailCase{R"({"n":NaN})", "invalid JSON at byte 5: Invalid value."},
        // Text after a number too large to hold is still read and checked.
        FailCase{R"({"n":1e400.5})",
                 "invalid JSON at byte 10: Missing a comma or '}' after an object member."},
        FailCase{R"([1e400,1e)", "invalid JSON at byte 9: Miss exponent in number."},
        // A number right after another is not part of it, however large.
        FailCase{R"({"x":1-1e400})",
                 "invalid JSON at byte 6: Missing a comma or '}' after an object member."},
        FailCase{"{'id':'a'}", "invalid JSON at byte 1: Missing a name for object member."},
        FailCase{"{\"id\":\"a\nb\"}",
                 "invalid JSON at byte 8: Invalid escape character in string."},
        // Deeper than 64 levels: refused at the bracket too many, whatever follows.
        FailCase{std::string(65, '[') + std::string(65, ']'),
                 "invalid JSON at byte 64: objects and arrays nested deeper than 64 levels."},
        FailCase{R"({"id":"a","x":)" + std::string(64, '[') + std::string(64, ']') + "}",
                 "invalid JSON at byte 77: objects and arrays nested deeper than 64 levels."},
        FailCase{std::string(100000, '['),
                 "invalid JSON at byte 64: objects and arrays nested deeper than 64 levels."}));

INSTANTIATE_TEST_SUITE_P(
    NoIdentifier, DecodeFailTest,
    testing::Values(FailCase{"{}", std::string(kNoIdentifier)},
                    FailCase{"null", std::string(kNoIdentifier)},
                    FailCase{R"({"id":null,"url":"u"})", std::string(kNoIdentifier), "url=u"},
                    FailCase{R"({"id":""})", std::string(kNoIdentifier)},
                    FailCase{R"({"id":"a","ID":""})", std::string(kNoIdentifier)},
                    FailCase{R"({"scrypt":{"id":"a"}})", std::string(kNoIdentifier)},
                    // A type mismatch is named first.
                    FailCase{R"({"id":5})",
                             R"(member "id": expected a string, found the number 5)"}));

// Whether a body gives an identifier is the body's own: one the record held before does not count.
TEST(DecodeRespData, AnIdentifierHeldBeforeDoesNotCount) {
  RespData data;
  data.Id = "earlier";
  std::string err;
  EXPECT_FALSE(DecodeRespData(R"({"url":"u","id":null})", &data, &err));
  EXPECT_EQ(err, kNoIdentifier);
  EXPECT_EQ(summary(data), "id=earlier url=u");
}

// The first mismatch in body order is the one reported, and later ones do not replace it: n, r and
// url are all wrong in the third member row, but the text names scrypt.n. A good duplicate that
// follows is stored without clearing the error. The path uses the lower-case names joined by dots,
// so "SCRYPT" in the body is reported as "scrypt".
INSTANTIATE_TEST_SUITE_P(
    WrongTypes, DecodeFailTest,
    testing::Values(
        FailCase{"[]", "expected a JSON object, found an array"},
        FailCase{R"("s")", "expected a JSON object, found a string"},
        FailCase{"5", "expected a JSON object, found the number 5"},
        FailCase{"true", "expected a JSON object, found a boolean"},
        // The other members are still stored; a later good duplicate is stored too.
        FailCase{R"({"id":5,"url":"u","id":"x","expires":[]})",
                 R"(member "id": expected a string, found the number 5)", "id=x url=u"},
        FailCase{
            R"({"id":"a","scrypt":{"n":"5","r":1.5,"p":3},"url":true})",
            R"(member "scrypt.n": expected a whole number in the 32-bit range without fraction or exponent, found a string)",
            "id=a {Salt:[] N:0 R:0 P:3 KeyLength:0}"},
        FailCase{R"({"encryption":"aes","encryption":{"mode":1,"algorithm":"x"}})",
                 R"(member "encryption": expected an object, found a string)",
                 "{Algorithm:x Mode:}"},
        FailCase{R"({"encryption":{"mode":1}})",
                 R"(member "encryption.mode": expected a string, found the number 1)"},
        FailCase{R"({"SCRYPT":[1],"expires":{}})",
                 R"(member "scrypt": expected an object, found an array)"},
        FailCase{R"({"Expires":{}})", R"(member "expires": expected a string, found an object)"}));

// One integer member with each value that is not a whole number in the 32-bit range.
struct IntCase {
  // JSON source placed in the body as it stands, so a string value carries its quotes.
  std::string value;
  // The end of the error text, after "found ".
  std::string found;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << c.value; }

class IntFieldTest : public testing::TestWithParam<IntCase> {};

// The r member comes after the bad value and must still arrive, which shows that decoding goes on
// past a mismatch.
TEST_P(IntFieldTest, IsAMismatch) {
  RespData data;
  std::string err;
  EXPECT_FALSE(DecodeRespData(R"({"scrypt":{"key_length":)" + GetParam().value + R"(,"r":8}})",
                              &data, &err));
  EXPECT_EQ(err,
            R"(member "scrypt.key_length": expected a whole number in the 32-bit range without )"
            "fraction or exponent, found " +
                GetParam().found);
  // Zero is the value the field began with; a number that does not fit is neither cut down nor
  // clamped into it.
  EXPECT_EQ(data.Scrypt.KeyLength, 0);
  EXPECT_EQ(data.Scrypt.R, 8);
}

// A number is refused for how it is written as well as for its size: 1.0 and 1e0 are whole but
// have a fraction or an exponent. The text shows the value as read, so 1E2 comes back as 100.0.
// 2147483648 and -2147483649 are one step outside the range. Integers up to 18446744073709551615
// keep their digits, longer ones appear as a rounded double, and those too large for a double get
// words instead. 0e999 is plain zero despite its exponent.
INSTANTIATE_TEST_SUITE_P(
    Table, IntFieldTest,
    testing::Values(IntCase{"1.5", "the number 1.5"}, IntCase{"1.0", "the number 1.0"},
                    IntCase{"1e0", "the number 1.0"}, IntCase{"1E2", "the number 100.0"},
                    IntCase{"-0.0", "the number -0.0"},
                    IntCase{"2147483648", "the number 2147483648"},
                    IntCase{"-2147483649", "the number -2147483649"},
                    IntCase{"18446744073709551615", "the number 18446744073709551615"},
                    IntCase{"123456789012345678901234567890", "the number 1.2345678901234568e+29"},
                    IntCase{"1e400", "a number beyond the range of a double"},
                    IntCase{"-" + std::string(400, '9'), "a number beyond the range of a double"},
                    IntCase{"0e999", "the number 0.0"}, IntCase{R"("5")", "a string"},
                    IntCase{"true", "a boolean"}, IntCase{"[5]", "an array"},
                    IntCase{R"({"v":5})", "an object"}));

// Offsets count within the salt text, not the body; a text that ends too early is reported at its
// length, 3 for "AQI". "A===" fails at byte 1 because one character carries six bits, less than a
// byte, so padding cannot start there. In "AQID=" the = would open a new group. Unlike line
// breaks, a space is refused, and so are the - and _ of the URL alphabet. Array errors name the
// index of the first bad element: [1,256,-1] reports element 1 alone but stores 1 0 0.
INSTANTIATE_TEST_SUITE_P(
    Salt, DecodeFailTest,
    testing::Values(
        FailCase{
            saltBody(R"("AQI")"),
            R"(member "scrypt.salt": invalid base64 at byte 3 (the text ends inside a group of four characters))"},
        FailCase{
            saltBody(R"("AQ=")"),
            R"(member "scrypt.salt": invalid base64 at byte 3 (the text ends inside a group of four characters))"},
        FailCase{saltBody(R"("AQ=I")"),
                 R"(member "scrypt.salt": invalid base64 at byte 3 (expected "=" padding))"},
        FailCase{saltBody(R"("A===")"),
                 R"(member "scrypt.salt": invalid base64 at byte 1 (misplaced "="))"},
        FailCase{saltBody(R"("AQID=")"),
                 R"(member "scrypt.salt": invalid base64 at byte 4 (misplaced "="))"},
        FailCase{saltBody(R"("AQ==AQ==")"),
                 R"(member "scrypt.salt": invalid base64 at byte 4 (text after the padding))"},
        FailCase{saltBody(R"("AQ-_")"),
                 R"(member "scrypt.salt": invalid base64 at byte 2 (not a base64 character))"},
        FailCase{saltBody(R"("AQ ID")"),
                 R"(member "scrypt.salt": invalid base64 at byte 2 (not a base64 character))"},
        // An invalid salt leaves the earlier one in place.
        FailCase{R"({"scrypt":{"salt":[7],"salt":"@"}})",
                 R"(member "scrypt.salt": invalid base64 at byte 0 (not a base64 character))",
                 withSalt("7")},
        FailCase{
            saltBody("5"),
            R"(member "scrypt.salt": expected a base64 string or an array of byte values, found the number 5)"},
        FailCase{
            saltBody("{}"),
            R"(member "scrypt.salt": expected a base64 string or an array of byte values, found an object)"},
        // A bad element is a mismatch; the array is stored with 0 in its place.
        FailCase{
            saltBody("[1,256,-1]"),
            R"(member "scrypt.salt[1]": expected a whole number from 0 to 255 without fraction or exponent, found the number 256)",
            withSalt("1 0 0")},
        FailCase{
            saltBody("[-1]"),
            R"(member "scrypt.salt[0]": expected a whole number from 0 to 255 without fraction or exponent, found the number -1)",
            withSalt("0")},
        FailCase{
            saltBody(R"([2,1.5,"3"])"),
            R"(member "scrypt.salt[1]": expected a whole number from 0 to 255 without fraction or exponent, found the number 1.5)",
            withSalt("2 0 0")},
        FailCase{
            saltBody(R"(["3"])"),
            R"(member "scrypt.salt[0]": expected a whole number from 0 to 255 without fraction or exponent, found a string)",
            withSalt("0")}));

// ---- The verbose forms ----

TEST(FormatEncryption, WritesBothTextsAsTheyAre) {
  // Texts are neither quoted nor escaped, so spaces inside a value look the same as the space
  // between the two fields.
  EXPECT_EQ(FormatEncryption({"aes-256", "g c m"}), "{Algorithm:aes-256 Mode:g c m}");
  EXPECT_EQ(FormatEncryption({}), "{Algorithm: Mode:}");
}

TEST(FormatScrypt, WritesBytesAndNumbersInDecimal) {
  EXPECT_EQ(FormatScrypt({}), "{Salt:[] N:0 R:0 P:0 KeyLength:0}");
  // The initializers follow the order of the fields: salt, N, R, P, key length. Bytes are printed
  // as unsigned numbers, 255 and not -1, and the extremes show that the sign and all digits are
  // kept.
  EXPECT_EQ(FormatScrypt({{0, 1, 255}, 32768, -8, INT32_MIN, INT32_MAX}),
            "{Salt:[0 1 255] N:32768 R:-8 P:-2147483648 KeyLength:2147483647}");
  // Four different numbers would expose two fields printed in each other's place.
  EXPECT_EQ(FormatScrypt({{42}, 1, 2, 3, 4}), "{Salt:[42] N:1 R:2 P:3 KeyLength:4}");
}

}  // namespace
}  // namespace tarnel
