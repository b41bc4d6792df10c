// SPDX-License-Identifier: Apache-2.0
#include "records/records.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "records/json_string.h"
#include "text/text.h"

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

// ---- Reading JSON ----

// The body is read by a reader of this program's own rather than by a JSON library, because it
// reads the way the record needs and the libraries do not: every number that is valid JSON is
// taken, however far beyond what a double or a 64-bit integer holds (a library refuses those or
// reads them into values that have lost the literal), and a field judges a number by its literal
// as written; values the record does not take are checked and passed over without being held;
// and the error texts, with their byte offsets, are the client's own.

// The deepest nesting of objects and arrays taken in a reply: a RespData needs three (the salt's
// array). Nesting is refused at the bracket one level too deep, before anything inside it is read.
constexpr int kMaxJsonDepth = 64;

// What a value is, as the fields and the error texts tell values apart.
enum class Kind { Null, Boolean, String, Number, Array, Object };

// A value as read: a string decoded, a number as written. Of an object or array that is passed
// over only the kind is kept.
struct JsonValue {
  Kind kind = Kind::Null;
  std::string text{};         // a string's bytes, escapes decoded
  std::string_view number{};  // a number's literal, within the body
};

void appendUtf8(std::string& out, uint32_t code) {
  const auto byte = [&out](uint32_t bits) { out += static_cast<char>(bits); };
  if (code < 0x80) return byte(code);
  if (code < 0x800) {
    byte(0xC0U | (code >> 6U));
  } else if (code < 0x10000) {
    byte(0xE0U | (code >> 12U));
    byte(0x80U | ((code >> 6U) & 0x3FU));
  } else {
    byte(0xF0U | (code >> 18U));
    byte(0x80U | ((code >> 12U) & 0x3FU));
    byte(0x80U | ((code >> 6U) & 0x3FU));
  }
  byte(0x80U | (code & 0x3FU));
}

// A JSON text read front to back. Each read function reads one value or piece at the reading
// position and returns false at the first syntax error, which errorText() then describes;
// blanks are skipped between the pieces of objects and arrays and around the document.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The whole text as one value, which `readRoot` reads at the reading position.
  template <typename ReadRoot>
  bool readDocument(const ReadRoot& readRoot) {
    skipBlanks();
    // A closing bracket, comma or colon where the value starts counts as no value at all.
    if (atEnd() || std::string_view("]},:").find(peek()) != std::string_view::npos) {
      return fail("The document is empty.");
    }
    if (!readRoot()) return false;
    skipBlanks();
    return atEnd() || fail("The document root must not be followed by other values.");
  }

  // The next byte; NUL at the end.
  [[nodiscard]] char peek() const { return atEnd() ? '\0' : text_[pos_]; }

  // Any value into `out`; an object or array is checked and passed over, leaving its kind only.
  bool readValue(JsonValue* out) {
    switch (peek()) {
      case '{':
      case '[':
        out->kind = peek() == '{' ? Kind::Object : Kind::Array;
        return skipValue();
      case '"':
        out->kind = Kind::String;
        return readString(&out->text);
      case 'n':
        out->kind = Kind::Null;
        return readWord("null");
      case 't':
        out->kind = Kind::Boolean;
        return readWord("true");
      case 'f':
        out->kind = Kind::Boolean;
        return readWord("false");
      default:
        out->kind = Kind::Number;
        return readNumber(&out->number);
    }
  }

  // Any value, checked and passed over: nothing of it is held.
  bool skipValue() {
    switch (peek()) {
      case '{':
        return readObject([this](std::string_view /*name*/) { return skipValue(); });
      case '[':
        return readArray([this] { return skipValue(); });
      case '"':
        return readString(nullptr);
      default:
        JsonValue scalar;
        return readValue(&scalar);
    }
  }

  // An object; after each member's name, `readMember(name)` reads its value.
  template <typename ReadMember>
  bool readObject(const ReadMember& readMember) {
    if (!open()) return false;
    if (peek() == '}') return close();
    std::string name;
    for (;;) {
      if (peek() != '"') return fail("Missing a name for object member.");
      name.clear();
      if (!readString(&name)) return false;
      skipBlanks();
      if (peek() != ':') return fail("Missing a colon after a name of object member.");
      ++pos_;
      skipBlanks();
      if (!readMember(std::string_view(name))) return false;
      skipBlanks();
      if (peek() == '}') return close();
      if (peek() != ',') return fail("Missing a comma or '}' after an object member.");
      ++pos_;
      skipBlanks();
    }
  }

  // An array; `readElement()` reads each element.
  template <typename ReadElement>
  bool readArray(const ReadElement& readElement) {
    if (!open()) return false;
    if (peek() == ']') return close();
    for (;;) {
      if (!readElement()) return false;
      skipBlanks();
      if (peek() == ']') return close();
      if (peek() != ',') return fail("Missing a comma or ']' after an array element.");
      ++pos_;
      skipBlanks();
    }
  }

  // The syntax error met. A NUL byte, which no JSON text holds, is named as such wherever it
  // stops the reading.
  [[nodiscard]] std::string errorText() const {
    const bool nul = errorOffset_ < text_.size() && text_[errorOffset_] == '\0';
    return "invalid JSON at byte " + std::to_string(errorOffset_) + ": " +
           (nul ? "unexpected NUL byte." : errorReason_);
  }

 private:
  [[nodiscard]] bool atEnd() const { return pos_ >= text_.size(); }

  bool fail(std::string reason) { return fail(pos_, std::move(reason)); }

  bool fail(size_t offset, std::string reason) {
    errorOffset_ = offset;
    errorReason_ = std::move(reason);
    return false;
  }

  void skipBlanks() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') ++pos_;
  }

  // The opening bracket of an object or array and the blanks after it, one level deeper.
  bool open() {
    if (++depth_ > kMaxJsonDepth) {
      return fail("objects and arrays nested deeper than " + std::to_string(kMaxJsonDepth) +
                  " levels.");
    }
    ++pos_;
    skipBlanks();
    return true;
  }

  bool close() {
    --depth_;
    ++pos_;
    return true;
  }

  // null, true or false, whose first letter is at the reading position.
  bool readWord(std::string_view word) {
    for (const char c : word) {
      if (peek() != c) return fail("Invalid value.");
      ++pos_;
    }
    return true;
  }

  // Passes over the digits at the reading position; false when there are none.
  bool skipDigits() {
    const size_t start = pos_;
    while (IsDigit(peek())) ++pos_;
    return pos_ > start;
  }

  bool readNumber(std::string_view* out) {
    const size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;  // a leading zero stands alone
    } else if (!skipDigits()) {
      return fail("Invalid value.");
    }
    if (peek() == '.') {
      ++pos_;
      if (!skipDigits()) return fail("Miss fraction part in number.");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!skipDigits()) return fail("Miss exponent in number.");
    }
    *out = text_.substr(start, pos_ - start);
    return true;
  }

  // A string, its bytes appended to `out` unless that is null. Escapes are decoded (a lone
  // surrogate as the three bytes of its code point); every other byte is taken as it is.
  bool readString(std::string* out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (atEnd()) return fail("Missing a closing quotation mark in string.");
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return fail("Invalid escape character in string.");
      if (c == '\\') {
        if (!readEscape(out)) return false;
        continue;
      }
      if (out != nullptr) *out += c;
      ++pos_;
    }
  }

  // An escape in a string; its errors are reported at its backslash.
  bool readEscape(std::string* out) {
    const size_t at = pos_++;
    constexpr std::string_view kLetters = "\"\\/bfnrt";
    constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
    const size_t letter = kLetters.find(peek());
    if (letter != std::string_view::npos) {
      ++pos_;
      if (out != nullptr) *out += kMeanings[letter];
      return true;
    }
    if (peek() != 'u') return fail(at, "Invalid escape character in string.");
    ++pos_;
    uint32_t code = 0;
    if (!readHex4(at, &code)) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      // A high surrogate must be followed by the escape of a low one.
      uint32_t low = 0;
      if (!text_.substr(pos_).starts_with("\\u")) {
        return fail(at, "The surrogate pair in string is invalid.");
      }
      pos_ += 2;
      if (!readHex4(at, &low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail(at, "The surrogate pair in string is invalid.");
      code = 0x10000 + ((code - 0xD800) << 10U) + (low - 0xDC00);
    }
    if (out != nullptr) appendUtf8(*out, code);
    return true;
  }

  bool readHex4(size_t escapeAt, uint32_t* code) {
    for (int i = 0; i < 4; ++i) {
      const int digit = HexValue(peek());
      if (digit < 0) return fail(escapeAt, "Incorrect hex digit after \\u escape in string.");
      *code = *code * 16 + static_cast<uint32_t>(digit);
      ++pos_;
    }
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;  // objects and arrays open at the reading position
  size_t errorOffset_ = 0;
  std::string errorReason_{};
};

// ---- Numbers and type mismatches ----

// The value of a number written without fraction or exponent within 32 bits ("-0" is 0).
std::optional<int32_t> wholeInt32(const JsonValue& value) {
  if (value.kind != Kind::Number) return std::nullopt;
  const char* end = value.number.data() + value.number.size();
  int32_t number = 0;
  const auto [ptr, ec] = std::from_chars(value.number.data(), end, number);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return number;
}

// A number as the error texts show it: a whole number that 64 bits hold as written, every other
// one as the nearest double. The C library's reading is correctly rounded and gives infinity and
// zero beyond the range.
std::string describeNumber(std::string_view literal) {
  if (literal.find_first_of(".eE") == std::string_view::npos) {
    const char* end = literal.data() + literal.size();
    if (literal.starts_with('-')) {
      int64_t value = 0;
      const auto [ptr, ec] = std::from_chars(literal.data(), end, value);
      if (ec == std::errc() && ptr == end) return "the number " + std::to_string(value);
    } else {
      uint64_t value = 0;
      const auto [ptr, ec] = std::from_chars(literal.data(), end, value);
      if (ec == std::errc() && ptr == end) return "the number " + std::to_string(value);
    }
  }
  const double value = std::strtod(std::string(literal).c_str(), nullptr);
  if (std::isinf(value)) return "a number beyond the range of a double";
  std::array<char, 32> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  std::string text(digits.data(), result.ptr);
  // A double that prints without a point or exponent (1e0) is shown as 1.0, so the text does not
  // look like the whole number it was not written as.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return "the number " + text;
}

// The value as the error texts name it.
std::string describe(const JsonValue& value) {
  switch (value.kind) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return "a boolean";
    case Kind::String:
      return "a string";
    case Kind::Array:
      return "an array";
    case Kind::Object:
      return "an object";
    case Kind::Number:
      break;
  }
  return describeNumber(value.number);
}

// One decoding of a body: the reader, and the first type mismatch met (later ones do not replace
// it).
struct Decoding {
  JsonReader json;
  std::string firstMismatch{};
  // Whether the body gives an identifier: its last "id" member that is not null is a string that
  // is not empty.
  bool identified = false;

  void mismatch(std::string message) {
    if (firstMismatch.empty()) firstMismatch = std::move(message);
  }

  void typeMismatch(std::string_view path, std::string_view expected, const JsonValue& found) {
    if (!firstMismatch.empty()) return;
    firstMismatch = "member \"" + std::string(path) + "\": expected " + std::string(expected) +
                    ", found " + describe(found);
  }
};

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

// ---- Fields: each is read by its type. Null leaves it as it was unless stated otherwise; a
// value of another type is a mismatch and leaves it too. `path` names it in the error texts. ----

// A text, stored with every byte that is not part of valid UTF-8 replaced.
bool readField(Decoding& d, std::string_view path, std::string* field) {
  JsonValue value;
  if (!d.json.readValue(&value)) return false;
  if (value.kind == Kind::String) {
    field->clear();
    AppendValidUtf8(*field, value.text);
  } else if (value.kind != Kind::Null) {
    d.typeMismatch(path, "a string", value);
  }
  return true;
}

// A whole number within 32 bits, written without fraction or exponent.
bool readField(Decoding& d, std::string_view path, int32_t* field) {
  JsonValue value;
  if (!d.json.readValue(&value)) return false;
  if (const std::optional<int32_t> number = wholeInt32(value)) {
    *field = *number;
  } else if (value.kind != Kind::Null) {
    d.typeMismatch(path, "a whole number in the 32-bit range without fraction or exponent", value);
  }
  return true;
}

// Bytes: a base64 string or an array of byte values, which replaces them whole; null clears
// them. In an array, null gives 0, and so does a bad element, which is a mismatch.
bool readField(Decoding& d, std::string_view path, std::vector<uint8_t>* field) {
  if (d.json.peek() == '[') {
    std::vector<uint8_t> bytes;
    const bool read = d.json.readArray([&] {
      JsonValue element;
      if (!d.json.readValue(&element)) return false;
      const std::optional<int32_t> number = wholeInt32(element);
      const bool isByte = number && *number >= 0 && *number <= 255;
      if (!isByte && element.kind != Kind::Null) {
        d.typeMismatch(std::string(path) + "[" + std::to_string(bytes.size()) + "]",
                       "a whole number from 0 to 255 without fraction or exponent", element);
      }
      bytes.push_back(isByte ? static_cast<uint8_t>(*number) : 0);
      return true;
    });
    if (read) *field = std::move(bytes);
    return read;
  }
  JsonValue value;
  if (!d.json.readValue(&value)) return false;
  if (value.kind == Kind::Null) {
    field->clear();
  } else if (value.kind != Kind::String) {
    d.typeMismatch(path, "a base64 string or an array of byte values", value);
  } else {
    std::vector<uint8_t> bytes;
    size_t badOffset = 0;
    std::string reason;
    if (decodeBase64(value.text, &bytes, &badOffset, &reason)) {
      *field = std::move(bytes);
    } else {
      d.mismatch("member \"" + std::string(path) + "\": invalid base64 at byte " +
                 std::to_string(badOffset) + " (" + reason + ")");
    }
  }
  return true;
}

// A member of a record: its name in JSON (lower case; also its name in the error texts) and how
// its value is read into the record.
template <typename Record>
struct Member {
  std::string_view name;
  bool (*read)(Decoding& d, std::string_view path, Record* record);
};

// The members of each record that is read from an object (specialized below).
template <typename Record>
struct Members;

// The member that `name` matches: an exact match first, failing that one without regard to
// case; null when none matches.
template <typename Record>
const Member<Record>* matchMember(std::string_view name, std::span<const Member<Record>> members) {
  for (const Member<Record>& member : members) {
    if (name == member.name) return &member;
  }
  for (const Member<Record>& member : members) {
    if (equalsFolded(name, member.name)) return &member;
  }
  return nullptr;
}

// A record: an object whose members are matched to its fields by name; members that match none
// are passed over. An object met again adds to what the earlier one set.
template <typename Record>
bool readField(Decoding& d, std::string_view path, Record* record) {
  if (d.json.peek() != '{') {
    JsonValue value;
    if (!d.json.readValue(&value)) return false;
    if (value.kind != Kind::Null) d.typeMismatch(path, "an object", value);
    return true;
  }
  return d.json.readObject([&](std::string_view name) {
    const Member<Record>* member = matchMember<Record>(name, Members<Record>::kAll);
    if (member == nullptr) return d.json.skipValue();
    if (path.empty()) return member->read(d, member->name, record);
    return member->read(d, std::string(path) + "." + std::string(member->name), record);
  });
}

// Reads a member's value into the record's field `field`, as the field's type is read.
template <auto field, typename Record>
bool readInto(Decoding& d, std::string_view path, Record* record) {
  return readField(d, path, &(record->*field));
}

// The identifier: a text, noted as given or not by the body itself (not by what the record held
// before), since a reply without one names nothing to fetch.
bool readIdentifier(Decoding& d, std::string_view path, RespData* record) {
  const bool string = d.json.peek() == '"';
  if (!readField(d, path, &record->Id)) return false;
  // Null leaves the identifier as it was; a value of another type is a mismatch of its own.
  if (string) d.identified = !record->Id.empty();
  return true;
}

// ---- The records' members: adding a field is adding its row ----

template <>
struct Members<EncryptionInfo> {
  static constexpr auto kAll = std::to_array<Member<EncryptionInfo>>({
      {"algorithm", readInto<&EncryptionInfo::Algorithm>},
      {"mode", readInto<&EncryptionInfo::Mode>},
  });
};

template <>
struct Members<ScryptParams> {
  static constexpr auto kAll = std::to_array<Member<ScryptParams>>({
      {"salt", readInto<&ScryptParams::Salt>},
      {"n", readInto<&ScryptParams::N>},
      {"r", readInto<&ScryptParams::R>},
      {"p", readInto<&ScryptParams::P>},
      {"key_length", readInto<&ScryptParams::KeyLength>},
  });
};

template <>
struct Members<RespData> {
  static constexpr auto kAll = std::to_array<Member<RespData>>({
      {"id", readIdentifier},
      {"url", readInto<&RespData::Url>},
      {"expires", readInto<&RespData::Expires>},
      {"encryption", readInto<&RespData::Encryption>},
      {"scrypt", readInto<&RespData::Scrypt>},
  });
};

// ---- The body ----

// Reads the whole body into `out`. The record is filled on a copy and handed over only when the
// body is well-formed, so that a body that is not stores nothing.
bool decodeRespData(std::string_view body, RespData* out, std::string* err) {
  Decoding d{JsonReader(body)};
  RespData record = *out;
  const bool wellFormed = d.json.readDocument([&] {
    if (d.json.peek() == '{') return readField(d, "", &record);
    JsonValue value;
    if (!d.json.readValue(&value)) return false;
    if (value.kind != Kind::Null) d.mismatch("expected a JSON object, found " + describe(value));
    return true;
  });
  if (!wellFormed) {
    *err = d.json.errorText();
    return false;
  }
  *out = std::move(record);
  if (!d.firstMismatch.empty()) {
    *err = std::move(d.firstMismatch);
    return false;
  }
  if (!d.identified) {
    *err = R"(the reply holds no identifier: member "id" is missing, null or empty)";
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
