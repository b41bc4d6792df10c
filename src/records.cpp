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

// The salt as a base64 string; null clears it. An array of byte values is read element by
// element (saltElement).
void decodeSalt(const JsonValue& value, std::string_view path, std::vector<uint8_t>* salt,
                std::string* firstMismatch) {
  if (value.IsNull()) {
    salt->clear();
    return;
  }
  if (!value.IsString()) {
    noteTypeMismatch(firstMismatch, path, "a base64 string or an array of byte values", value);
    return;
  }
  std::vector<uint8_t> bytes;
  size_t badOffset = 0;
  std::string reason;
  if (!decodeBase64({value.GetString(), value.GetStringLength()}, &bytes, &badOffset, &reason)) {
    noteMismatch(firstMismatch, "member \"" + std::string(path) + "\": invalid base64 at byte " +
                                    std::to_string(badOffset) + " (" + reason + ")");
    return;
  }
  *salt = std::move(bytes);
}

// One element of a salt given as an array, appended to `bytes`; null and a bad element give 0.
void saltElement(const JsonValue& element, std::string_view path, std::vector<uint8_t>* bytes,
                 std::string* firstMismatch) {
  uint8_t byte = 0;
  if (element.IsInt() && element.GetInt() >= 0 && element.GetInt() <= 255) {
    byte = static_cast<uint8_t>(element.GetInt());
  } else if (!element.IsNull()) {
    noteTypeMismatch(firstMismatch, std::string(path) + "[" + std::to_string(bytes->size()) + "]",
                     "a whole number from 0 to 255 without fraction or exponent", element);
  }
  bytes->push_back(byte);
}

// ---- Parsing the body ----

// The deepest nesting of objects and arrays taken in a reply: a RespData needs three (the salt's
// array). Nesting is refused before anything is held for the new level.
constexpr int kMaxJsonDepth = 64;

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
// which it always holds; offsets stay those of the body, so its error texts and the numbers'
// own text (RespDataReader::RawNumber) are found at the same place. Returns the body to parse,
// empty when it is `body` itself.
std::string withStandIns(std::string_view body) {
  std::string replaced;
  bool inString = false;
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
    }
    i += length - 1;
  }
  return replaced;
}

// The value read from a number's text. A literal without fraction or exponent that fits 64 bits
// is an integer ("-0" included); every other one is a double. The parser's own full-precision
// reading misbehaves at the edges: a literal whose digits are all zeros and whose exponent is far
// from zero (0e-61) counts the leading zeros of 0, which is undefined, and gives a garbage value;
// a long literal beyond the double range (70 digits, then e300) reads past its table of powers of
// ten. The C library's reading is correctly rounded and gives infinity and zero beyond the range.
JsonValue numberValue(std::string_view text) {
  if (text.find_first_of(".eE") == std::string_view::npos) {
    const char* end = text.data() + text.size();
    if (text.starts_with('-')) {
      int64_t value = 0;
      const auto [ptr, ec] = std::from_chars(text.data(), end, value);
      if (ec == std::errc() && ptr == end) return JsonValue(value);
    } else {
      uint64_t value = 0;
      const auto [ptr, ec] = std::from_chars(text.data(), end, value);
      if (ec == std::errc() && ptr == end) return JsonValue(value);
    }
  }
  return JsonValue(std::strtod(std::string(text).c_str(), nullptr));
}

// What the next value in the body is read into.
enum class Target {
  None,
  Id,
  Url,
  Expires,
  Encryption,
  Scrypt,
  Algorithm,
  Mode,
  Salt,
  N,
  R,
  P,
  KeyLength
};

// The object or array being read, among those RespData reads.
enum class Within { Nothing, Root, Encryption, Scrypt, Salt };

// Reads the parser's events straight into the record: only the members of the root object, of
// "encryption" and "scrypt" and the salt's elements are looked at, and every other value is
// passed over as it goes by, so that decoding holds little more than the body whatever the body
// holds. Scalars reach the field decoders as values that refer to the parser's text.
// NOLINTBEGIN(readability-make-member-function-const): the parser's handler interface
struct RespDataReader {
  std::string_view body;                  // as received: numbers are read from it
  const rapidjson::MemoryStream* stream;  // the position just past the number being read
  RespData* record;
  std::string* firstMismatch;
  std::string rootMismatch{};  // set when the body is a value other than an object or null
  int depth = 0;               // objects and arrays open around the next value
  bool tooDeep = false;        // parsing stopped at an object or array nested beyond kMaxJsonDepth
  int skipping = 0;            // levels open inside a value that is passed over
  Within within = Within::Nothing;
  Target next = Target::None;        // set by each member name
  std::vector<uint8_t> saltBytes{};  // the salt's elements so far

  // A value that is not an object or array, or one that cannot go where it is.
  void value(const JsonValue& v) {
    switch (within) {
      case Within::Nothing:
        if (!v.IsNull()) rootMismatch = "expected a JSON object, found " + describe(v);
        return;
      case Within::Salt:
        saltElement(v, "scrypt.salt", &saltBytes, firstMismatch);
        return;
      default:
        break;
    }
    switch (next) {
      case Target::None:
        return;
      case Target::Id:
        return decodeText(v, "id", &record->Id, firstMismatch);
      case Target::Url:
        return decodeText(v, "url", &record->Url, firstMismatch);
      case Target::Expires:
        return decodeText(v, "expires", &record->Expires, firstMismatch);
      // Objects are read as they come (start); null leaves the fields as they were.
      case Target::Encryption:
        if (!v.IsNull()) noteTypeMismatch(firstMismatch, "encryption", "an object", v);
        return;
      case Target::Scrypt:
        if (!v.IsNull()) noteTypeMismatch(firstMismatch, "scrypt", "an object", v);
        return;
      case Target::Algorithm:
        return decodeText(v, "encryption.algorithm", &record->Encryption.Algorithm, firstMismatch);
      case Target::Mode:
        return decodeText(v, "encryption.mode", &record->Encryption.Mode, firstMismatch);
      case Target::Salt:
        return decodeSalt(v, "scrypt.salt", &record->Scrypt.Salt, firstMismatch);
      case Target::N:
        return decodeInt32(v, "scrypt.n", &record->Scrypt.N, firstMismatch);
      case Target::R:
        return decodeInt32(v, "scrypt.r", &record->Scrypt.R, firstMismatch);
      case Target::P:
        return decodeInt32(v, "scrypt.p", &record->Scrypt.P, firstMismatch);
      case Target::KeyLength:
        return decodeInt32(v, "scrypt.key_length", &record->Scrypt.KeyLength, firstMismatch);
    }
  }

  bool scalar(const JsonValue& v) {
    if (skipping == 0) value(v);
    return true;
  }

  // An object or array begins: read into when it is one RespData reads, passed over otherwise
  // (after noting a mismatch where a field expected something else). "encryption" and "scrypt"
  // are read into the fields as they are, so a repeated object adds to the earlier one.
  bool start(bool object) {
    if (++depth > kMaxJsonDepth) {
      tooDeep = true;
      return false;
    }
    if (skipping > 0) {
      ++skipping;
      return true;
    }
    if (within == Within::Nothing && object) {
      within = Within::Root;
    } else if (within == Within::Root && object && next == Target::Encryption) {
      within = Within::Encryption;
    } else if (within == Within::Root && object && next == Target::Scrypt) {
      within = Within::Scrypt;
    } else if (within == Within::Scrypt && !object && next == Target::Salt) {
      within = Within::Salt;
      saltBytes.clear();
    } else {
      // An empty value of the same kind stands in for it: the mismatch texts name only its kind.
      value(JsonValue(object ? rapidjson::kObjectType : rapidjson::kArrayType));
      skipping = 1;
    }
    return true;
  }

  bool end() {
    --depth;
    if (skipping > 0) {
      --skipping;
      return true;
    }
    switch (within) {
      case Within::Salt:
        record->Scrypt.Salt = std::move(saltBytes);
        saltBytes = {};
        within = Within::Scrypt;
        break;
      case Within::Encryption:
      case Within::Scrypt:
        within = Within::Root;
        break;
      default:
        within = Within::Nothing;
        break;
    }
    return true;
  }

  bool Key(const char* str, rapidjson::SizeType length, bool /*copy*/) {
    if (skipping > 0) return true;
    const std::string_view key(str, length);
    constexpr std::array<std::string_view, 5> kRoot = {"id", "url", "expires", "encryption",
                                                       "scrypt"};
    constexpr std::array<Target, 5> kRootTargets = {Target::Id, Target::Url, Target::Expires,
                                                    Target::Encryption, Target::Scrypt};
    constexpr std::array<std::string_view, 2> kEncryption = {"algorithm", "mode"};
    constexpr std::array<Target, 2> kEncryptionTargets = {Target::Algorithm, Target::Mode};
    constexpr std::array<std::string_view, 5> kScrypt = {"salt", "n", "r", "p", "key_length"};
    constexpr std::array<Target, 5> kScryptTargets = {Target::Salt, Target::N, Target::R, Target::P,
                                                      Target::KeyLength};
    // The target of the field the name matches, None for no field.
    const auto match = [key](std::span<const std::string_view> names,
                             std::span<const Target> targets) {
      const int index = fieldIndex(key, names);
      return index < 0 ? Target::None : targets[static_cast<size_t>(index)];
    };
    if (within == Within::Root) {
      next = match(kRoot, kRootTargets);
    } else if (within == Within::Encryption) {
      next = match(kEncryption, kEncryptionTargets);
    } else {
      next = match(kScrypt, kScryptTargets);
    }
    return true;
  }

  bool Null() { return scalar(JsonValue()); }
  bool Bool(bool b) { return scalar(JsonValue(b)); }
  bool String(const char* str, rapidjson::SizeType length, bool /*copy*/) {
    return scalar(JsonValue(rapidjson::StringRef(str, length)));
  }
  // Numbers come as text (the parser's flags ask for it); the body holds each one as written at
  // the same place, stand-ins included.
  bool RawNumber(const char* /*str*/, rapidjson::SizeType length, bool /*copy*/) {
    if (skipping > 0) return true;
    return scalar(numberValue(body.substr(stream->Tell() - length, length)));
  }
  bool StartObject() { return start(true); }
  bool EndObject(rapidjson::SizeType /*count*/) { return end(); }
  bool StartArray() { return start(false); }
  bool EndArray(rapidjson::SizeType /*count*/) { return end(); }
  // Never called: numbers come as text.
  static bool Int(int /*i*/) { return false; }
  static bool Uint(unsigned /*u*/) { return false; }
  static bool Int64(int64_t /*i*/) { return false; }
  static bool Uint64(uint64_t /*u*/) { return false; }
  static bool Double(double /*d*/) { return false; }
};
// NOLINTEND(readability-make-member-function-const)

// Parses the whole body into `out`. The record is filled on a copy and handed over only when the
// body is well-formed, so that a body that is not stores nothing. The raw memory stream is used on
// purpose: the encoded stream would skip a leading byte-order mark (even a partial one), which is
// not JSON.
bool decodeRespData(std::string_view body, RespData* out, std::string* err) {
  const std::string replaced = withStandIns(body);
  const std::string_view parsed = replaced.empty() ? body : std::string_view(replaced);
  rapidjson::MemoryStream stream(parsed.data(), parsed.size());
  RespData record = *out;
  std::string firstMismatch;
  RespDataReader handler{
      .body = body, .stream = &stream, .record = &record, .firstMismatch = &firstMismatch};
  // Iterative parsing keeps deeply nested input from exhausting the call stack.
  JsonReader reader;
  const rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream,
                                                                                           handler);
  if (handler.tooDeep) {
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
  if (!handler.rootMismatch.empty()) {
    *err = std::move(handler.rootMismatch);
    return false;
  }
  *out = std::move(record);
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
