// SPDX-License-Identifier: Apache-2.0
#include "records.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <span>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "json_parser.h"
#include "json_string.h"
#include "text.h"

namespace tarnel {

std::string EncodeRequestData(const RequestData& data) {
  std::string json = "{";
  // Each member is written with a leading comma; the first one drops it.
  const auto beginMember = [&json](std::string_view name) {
    if (json.size() > 1) json += ',';
    json += '"';
    json += name;
    json += "\":";
  };
  if (!data.DataValue.empty()) {
    beginMember("data_value");
    AppendJsonString(json, data.DataValue);
  }
  if (data.Create != 0) {
    beginMember("create");
    json += std::to_string(data.Create);
  }
  if (data.Once) {
    beginMember("once");
    json += "true";
  }
  if (data.Words) {
    beginMember("words");
    json += "true";
  }
  beginMember("lang");
  AppendJsonString(json, data.Lang);
  beginMember("client_version");
  AppendJsonString(json, data.ClientVersion);
  json += '}';
  return json;
}

namespace {

using JsonValue = JsonDocument::ValueType;

// ---- Member names ----

// True when `key` equals `name` (lower-case ASCII letters and "_") without regard to letter case.
// Besides the ASCII letters, the two characters that fold to ASCII letters also count:
// U+017F (long s) for "s" and U+212A (Kelvin sign) for "k".
bool equalsFolded(std::string_view key, std::string_view name) {
  constexpr std::string_view kLongS = "\xC5\xBF";
  constexpr std::string_view kKelvin = "\xE2\x84\xAA";
  size_t pos = 0;
  for (const char want : name) {
    if (pos >= key.size()) return false;
    const std::string_view rest = key.substr(pos);
    if (want == 's' && rest.starts_with(kLongS)) {
      pos += kLongS.size();
      continue;
    }
    if (want == 'k' && rest.starts_with(kKelvin)) {
      pos += kKelvin.size();
      continue;
    }
    char got = key[pos];
    if (got >= 'A' && got <= 'Z') got = static_cast<char>(got - 'A' + 'a');
    if (got != want) return false;
    ++pos;
  }
  return pos == key.size();
}

// Index into `names` of the field that member `key` sets: an exact match first, failing that one
// without regard to case; -1 when none matches.
int fieldIndex(std::string_view key, std::span<const std::string_view> names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (key == names[i]) return static_cast<int>(i);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (equalsFolded(key, names[i])) return static_cast<int>(i);
  }
  return -1;
}

std::string_view memberKey(const JsonValue& name) {
  return {name.GetString(), name.GetStringLength()};
}

// ---- Type mismatches ----

// The value as the error texts name it.
std::string describe(const JsonValue& value) {
  if (value.IsNull()) return "null";
  if (value.IsBool()) return "a boolean";
  if (value.IsString()) return "a string";
  if (value.IsArray()) return "an array";
  if (value.IsObject()) return "an object";
  if (value.IsInt64()) return "the number " + std::to_string(value.GetInt64());
  if (value.IsUint64()) return "the number " + std::to_string(value.GetUint64());
  if (std::isinf(value.GetDouble())) return "a number beyond the range of a double";
  std::array<char, 32> digits{};
  const auto result =
      std::to_chars(digits.data(), digits.data() + digits.size(), value.GetDouble());
  std::string text(digits.data(), result.ptr);
  // A double that prints without a point or exponent (1e0) is shown as 1.0, so the text does not
  // look like the whole number it was not written as.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return "the number " + text;
}

// Keeps the first mismatch met; later ones do not replace it.
void noteMismatch(std::string* firstMismatch, std::string message) {
  if (firstMismatch->empty()) *firstMismatch = std::move(message);
}

void noteTypeMismatch(std::string* firstMismatch, std::string_view path, std::string_view expected,
                      const JsonValue& found) {
  if (!firstMismatch->empty()) return;
  *firstMismatch = "member \"" + std::string(path) + "\": expected " + std::string(expected) +
                   ", found " + describe(found);
}

// ---- Field decoders: null leaves the field as it was unless stated otherwise ----

void decodeText(const JsonValue& value, std::string_view path, std::string* field,
                std::string* firstMismatch) {
  if (value.IsNull()) return;
  if (!value.IsString()) {
    noteTypeMismatch(firstMismatch, path, "a string", value);
    return;
  }
  field->clear();
  AppendValidUtf8(*field, {value.GetString(), value.GetStringLength()});
}

void decodeInt32(const JsonValue& value, std::string_view path, int32_t* field,
                 std::string* firstMismatch) {
  if (value.IsNull()) return;
  // The document types a number by how it is written: only a literal without fraction or exponent
  // that fits 32 bits is an Int; "-0" is one too.
  if (!value.IsInt()) {
    noteTypeMismatch(firstMismatch, path,
                     "a whole number in the 32-bit range without fraction or exponent", value);
    return;
  }
  *field = value.GetInt();
}

// Decodes standard base64 with "=" padding required. Hand-written because the salt's rules are
// not those of a plain decoder: "\r" and "\n" are skipped wherever they occur, the padding must
// be present, and non-zero bits left over in the last character are accepted. On failure sets
// `badOffset` to the byte of `text` at fault (its length when the text ends too early).
bool decodeBase64(std::string_view text, std::vector<uint8_t>* out, size_t* badOffset,
                  std::string* reason) {
  const auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  const auto fail = [&](size_t offset, std::string_view why) {
    *badOffset = offset;
    *reason = why;
    return false;
  };
  out->clear();
  out->reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int inGroup = 0;     // characters of the current group of four read so far
  int padMissing = 0;  // "=" still expected to close the group
  bool finished = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (finished) return fail(i, "text after the padding");
    if (padMissing > 0) {
      if (c != '=') return fail(i, "expected \"=\" padding");
      --padMissing;
      finished = padMissing == 0;
      continue;
    }
    if (c == '=') {
      if (inGroup < 2) return fail(i, "misplaced \"=\"");
      // Two characters carry one byte, three carry two; the bits left over are dropped.
      if (inGroup == 2) {
        out->push_back(static_cast<uint8_t>(bits >> 4U));
        padMissing = 1;
      } else {
        out->push_back(static_cast<uint8_t>(bits >> 10U));
        out->push_back(static_cast<uint8_t>(bits >> 2U));
        finished = true;
      }
      continue;
    }
    const int value = sextet(c);
    if (value < 0) return fail(i, "not a base64 character");
    bits = (bits << 6U) | static_cast<uint32_t>(value);
    if (++inGroup == 4) {
      out->push_back(static_cast<uint8_t>(bits >> 16U));
      out->push_back(static_cast<uint8_t>(bits >> 8U));
      out->push_back(static_cast<uint8_t>(bits));
      bits = 0;
      inGroup = 0;
    }
  }
  if (padMissing > 0 || (inGroup != 0 && !finished)) {
    return fail(text.size(), "the text ends inside a group of four characters");
  }
  return true;
}

// The salt: a base64 string or an array of byte values. Null clears it.
void decodeSalt(const JsonValue& value, std::string_view path, std::vector<uint8_t>* salt,
                std::string* firstMismatch) {
  if (value.IsNull()) {
    salt->clear();
    return;
  }
  if (value.IsString()) {
    std::vector<uint8_t> bytes;
    size_t badOffset = 0;
    std::string reason;
    if (!decodeBase64({value.GetString(), value.GetStringLength()}, &bytes, &badOffset, &reason)) {
      noteMismatch(firstMismatch, "member \"" + std::string(path) + "\": invalid base64 at byte " +
                                      std::to_string(badOffset) + " (" + reason + ")");
      return;
    }
    *salt = std::move(bytes);
    return;
  }
  if (value.IsArray()) {
    std::vector<uint8_t> bytes;
    bytes.reserve(value.Size());
    for (const JsonValue& element : value.GetArray()) {
      uint8_t byte = 0;  // also what a null element or a bad one gives
      if (element.IsInt() && element.GetInt() >= 0 && element.GetInt() <= 255) {
        byte = static_cast<uint8_t>(element.GetInt());
      } else if (!element.IsNull()) {
        noteTypeMismatch(firstMismatch,
                         std::string(path) + "[" + std::to_string(bytes.size()) + "]",
                         "a whole number from 0 to 255 without fraction or exponent", element);
      }
      bytes.push_back(byte);
    }
    *salt = std::move(bytes);
    return;
  }
  noteTypeMismatch(firstMismatch, path, "a base64 string or an array of byte values", value);
}

// Objects decode into the existing field, so a repeated object adds to the earlier one.
// Returns false (after noting the mismatch) when `value` is neither null nor an object.
bool expectObject(const JsonValue& value, std::string_view path, std::string* firstMismatch) {
  if (value.IsObject()) return true;
  if (!value.IsNull()) noteTypeMismatch(firstMismatch, path, "an object", value);
  return false;
}

void decodeEncryption(const JsonValue& value, EncryptionInfo* encryption,
                      std::string* firstMismatch) {
  if (!expectObject(value, "encryption", firstMismatch)) return;
  constexpr std::array<std::string_view, 2> kNames = {"algorithm", "mode"};
  for (const auto& member : value.GetObject()) {
    switch (fieldIndex(memberKey(member.name), kNames)) {
      case 0:
        decodeText(member.value, "encryption.algorithm", &encryption->Algorithm, firstMismatch);
        break;
      case 1:
        decodeText(member.value, "encryption.mode", &encryption->Mode, firstMismatch);
        break;
      default:
        break;
    }
  }
}

void decodeScrypt(const JsonValue& value, ScryptParams* scrypt, std::string* firstMismatch) {
  if (!expectObject(value, "scrypt", firstMismatch)) return;
  constexpr std::array<std::string_view, 5> kNames = {"salt", "n", "r", "p", "key_length"};
  for (const auto& member : value.GetObject()) {
    switch (fieldIndex(memberKey(member.name), kNames)) {
      case 0:
        decodeSalt(member.value, "scrypt.salt", &scrypt->Salt, firstMismatch);
        break;
      case 1:
        decodeInt32(member.value, "scrypt.n", &scrypt->N, firstMismatch);
        break;
      case 2:
        decodeInt32(member.value, "scrypt.r", &scrypt->R, firstMismatch);
        break;
      case 3:
        decodeInt32(member.value, "scrypt.p", &scrypt->P, firstMismatch);
        break;
      case 4:
        decodeInt32(member.value, "scrypt.key_length", &scrypt->KeyLength, firstMismatch);
        break;
      default:
        break;
    }
  }
}

// ---- Parsing the body ----

// The deepest nesting of objects and arrays taken in a reply: a RespData needs two levels. Every
// level costs the parser and the document memory, so a small reply of brackets could otherwise
// cost far more than its size.
constexpr int kMaxJsonDepth = 64;

// A number in the body that the parser is not given as written.
struct StandIn {
  size_t ordinal;         // how many numbers come before it in the body
  std::string_view text;  // the number as written
};

// The length of the JSON number at the start of `s`, 0 where none starts there; `large` tells
// whether it has an exponent or more integer digits than 64 bits hold.
size_t numberLength(std::string_view s, bool* large) {
  size_t i = 0;
  const auto digits = [&s, &i] {
    const size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i - start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size() || !IsDigit(s[i])) return 0;
  size_t integerDigits = 1;
  if (s[i] == '0') {
    ++i;  // a leading zero stands alone
  } else {
    integerDigits = digits();
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return 0;
  }
  bool exponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return 0;
    exponent = true;
  }
  *large = exponent || integerDigits > 20;
  return i;
}

// The parser refuses numbers beyond what it can hold (an exponent above 308, an integer part of
// some 300 digits), although they are valid JSON and may sit in a member that is ignored. So each
// number with an exponent or a long integer part is handed to it as "0e00..." of the same length,
// which it always holds, so that the offsets in its error texts stay those of the body; the
// numbers are then read from their own text (NumbersFromText). Returns the body to parse, empty
// when it is `body` itself, and notes the numbers replaced in `standIns`.
std::string withStandIns(std::string_view body, std::vector<StandIn>* standIns) {
  std::string replaced;
  bool inString = false;
  size_t ordinal = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && !IsDigit(c)) continue;
    bool large = false;
    const size_t length = numberLength(body.substr(i), &large);
    // Not a number: the parser stops here, so nothing after it matters.
    if (length == 0) break;
    if (large) {
      if (replaced.empty()) replaced = body;
      replaced.replace(i, length, "0e" + std::string(length - 2, '0'));
      standIns->push_back({ordinal, body.substr(i, length)});
    }
    ++ordinal;
    i += length - 1;
  }
  return replaced;
}

// Passes the parser's events on to the document, with numbers read here from their text. The
// parser's own full-precision reading misbehaves at the edges: a literal whose digits are all
// zeros and whose exponent is far from zero (0e-61) counts the leading zeros of 0, which is
// undefined, and gives a garbage value; a long literal beyond the double range (70 digits, then
// e300) reads past its table of powers of ten. The C library's reading is correctly rounded and
// gives infinity and zero beyond the range.
// NOLINTBEGIN(readability-make-member-function-const): the parser's handler interface
struct NumbersFromText {
  JsonDocument* document;
  std::span<const StandIn> standIns;  // numbers that the parser sees in another form
  size_t numbersSeen = 0;
  size_t standInsUsed = 0;
  int depth = 0;         // objects and arrays open around the next value
  bool tooDeep = false;  // parsing stopped at an object or array nested beyond kMaxJsonDepth

  bool Null() { return document->Null(); }
  bool Bool(bool b) { return document->Bool(b); }
  bool Int(int i) { return document->Int(i); }
  bool Uint(unsigned u) { return document->Uint(u); }
  bool Int64(int64_t i) { return document->Int64(i); }
  bool Uint64(uint64_t u) { return document->Uint64(u); }
  bool Double(double d) { return document->Double(d); }
  bool String(const char* str, rapidjson::SizeType length, bool copy) {
    return document->String(str, length, copy);
  }
  // Refused before the document holds anything for the new level.
  bool enter() {
    tooDeep = ++depth > kMaxJsonDepth;
    return !tooDeep;
  }
  bool StartObject() { return enter() && document->StartObject(); }
  bool Key(const char* str, rapidjson::SizeType length, bool copy) {
    return document->Key(str, length, copy);
  }
  bool EndObject(rapidjson::SizeType count) {
    --depth;
    return document->EndObject(count);
  }
  bool StartArray() { return enter() && document->StartArray(); }
  bool EndArray(rapidjson::SizeType count) {
    --depth;
    return document->EndArray(count);
  }

  // A literal without fraction or exponent that fits 64 bits is an integer, typed by its value as
  // the parser types it ("-0" included); every other one is a double.
  bool RawNumber(const char* str, rapidjson::SizeType length, bool /*copy*/) {
    std::string text(str, length);
    // The parser meets the numbers in the order of the body, and reports none after an error.
    if (standInsUsed < standIns.size() && standIns[standInsUsed].ordinal == numbersSeen) {
      text = standIns[standInsUsed++].text;
    }
    ++numbersSeen;
    if (text.find_first_of(".eE") == std::string::npos) {
      const char* end = text.data() + text.size();
      if (text.starts_with('-')) {
        int64_t value = 0;
        const auto [ptr, ec] = std::from_chars(text.data(), end, value);
        if (ec == std::errc() && ptr == end) return document->Int64(value);
      } else {
        uint64_t value = 0;
        const auto [ptr, ec] = std::from_chars(text.data(), end, value);
        if (ec == std::errc() && ptr == end) return document->Uint64(value);
      }
    }
    return document->Double(std::strtod(text.c_str(), nullptr));
  }
};
// NOLINTEND(readability-make-member-function-const)

// Parses the whole body. The raw memory stream is used on purpose: the encoded stream would skip
// a leading byte-order mark (even a partial one), which is not JSON.
bool parseBody(std::string_view body, JsonDocument* document, std::string* err) {
  std::vector<StandIn> standIns;
  const std::string replaced = withStandIns(body, &standIns);
  const std::string_view parsed = replaced.empty() ? body : std::string_view(replaced);
  rapidjson::MemoryStream stream(parsed.data(), parsed.size());
  rapidjson::ParseResult result;
  // Iterative parsing keeps deeply nested input from exhausting the call stack; numbers are read
  // by NumbersFromText, correctly rounded, so that those quoted in error texts are the body's.
  bool tooDeep = false;
  const auto generate = [&](JsonDocument& target) {
    JsonReader reader;
    NumbersFromText handler{&target, standIns};
    result = reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(
        stream, handler);
    tooDeep = handler.tooDeep;
    return !result.IsError();
  };
  document->Populate(generate);
  if (tooDeep) {
    *err = "invalid JSON at byte " + std::to_string(result.Offset()) +
           ": objects and arrays nested deeper than " + std::to_string(kMaxJsonDepth) + " levels.";
    return false;
  }
  // The stream reads a NUL byte as the end of the input, so a NUL never reaches the parser as an
  // error of its own; no JSON text can hold a raw NUL, so it is reported here.
  const size_t nulOffset = body.find('\0');
  if (nulOffset != std::string_view::npos && (!result.IsError() || result.Offset() >= nulOffset)) {
    *err = "invalid JSON at byte " + std::to_string(nulOffset) + ": unexpected NUL byte.";
    return false;
  }
  if (result.IsError()) {
    *err = "invalid JSON at byte " + std::to_string(result.Offset()) + ": " +
           rapidjson::GetParseError_En(result.Code());
    return false;
  }
  return true;
}

bool decodeRespData(std::string_view body, RespData* out, std::string* err) {
  JsonDocument document;
  if (!parseBody(body, &document, err)) return false;
  // Read through a const view: the non-const member iterators compare ambiguously under C++20.
  const JsonValue& root = document;
  if (root.IsNull()) return true;
  if (!root.IsObject()) {
    *err = "expected a JSON object, found " + describe(root);
    return false;
  }
  std::string firstMismatch;
  constexpr std::array<std::string_view, 5> kNames = {"id", "url", "expires", "encryption",
                                                      "scrypt"};
  for (const auto& member : root.GetObject()) {
    switch (fieldIndex(memberKey(member.name), kNames)) {
      case 0:
        decodeText(member.value, "id", &out->Id, &firstMismatch);
        break;
      case 1:
        decodeText(member.value, "url", &out->Url, &firstMismatch);
        break;
      case 2:
        decodeText(member.value, "expires", &out->Expires, &firstMismatch);
        break;
      case 3:
        decodeEncryption(member.value, &out->Encryption, &firstMismatch);
        break;
      case 4:
        decodeScrypt(member.value, &out->Scrypt, &firstMismatch);
        break;
      default:
        break;
    }
  }
  if (!firstMismatch.empty()) {
    *err = std::move(firstMismatch);
    return false;
  }
  return true;
}

}  // namespace

bool DecodeRespData(std::string_view body, RespData* out, std::string* err) {
  try {
    return decodeRespData(body, out, err);
  } catch (const std::bad_alloc&) {
    *err = "out of memory";
    return false;
  }
}

std::string FormatEncryption(const EncryptionInfo& encryption) {
  return "{Algorithm:" + encryption.Algorithm + " Mode:" + encryption.Mode + "}";
}

std::string FormatScrypt(const ScryptParams& scrypt) {
  std::string text = "{Salt:[";
  for (size_t i = 0; i < scrypt.Salt.size(); ++i) {
    if (i > 0) text += ' ';
    text += std::to_string(scrypt.Salt[i]);
  }
  text += "] N:" + std::to_string(scrypt.N) + " R:" + std::to_string(scrypt.R) +
          " P:" + std::to_string(scrypt.P) + " KeyLength:" + std::to_string(scrypt.KeyLength) + "}";
  return text;
}

}  // namespace tarnel
