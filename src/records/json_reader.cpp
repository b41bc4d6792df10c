// SPDX-License-Identifier: Apache-2.0
#include "records/json_reader.h"

#include <utility>

#include "text/text.h"

namespace tarnel {

namespace {

// A reply needs three levels; the limit keeps a hostile one from recursing without end.
constexpr int kMaxJsonDepth = 64;

void appendCodePoint(std::string& out, uint32_t code) {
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

}  // namespace

bool JsonReader::readDocument(const std::function<bool()>& readRoot) {
  skipBlanks();
  if (atEnd() || std::string_view("]},:").find(peek()) != std::string_view::npos) {
    return fail("The document is empty.");
  }
  if (!readRoot()) return false;
  skipBlanks();
  return atEnd() || fail("The document root must not be followed by other values.");
}

char JsonReader::peek() const { return atEnd() ? '\0' : text_[pos_]; }

bool JsonReader::readValue(JsonValue* out) {
  switch (peek()) {
    case '{':
    case '[':
      out->kind = peek() == '{' ? JsonKind::Object : JsonKind::Array;
      return skipValue();
    case '"':
      out->kind = JsonKind::String;
      return readString(&out->text);
    case 'n':
      out->kind = JsonKind::Null;
      return readWord("null");
    case 't':
      out->kind = JsonKind::Boolean;
      return readWord("true");
    case 'f':
      out->kind = JsonKind::Boolean;
      return readWord("false");
    default:
      out->kind = JsonKind::Number;
      return readNumber(&out->number);
  }
}

bool JsonReader::skipValue() {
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

bool JsonReader::readObject(const std::function<bool(std::string_view name)>& readMember) {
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

bool JsonReader::readArray(const std::function<bool()>& readElement) {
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

std::string JsonReader::errorText() const {
  // No JSON text holds a NUL, so one is named as such wherever it stops the reading.
  const bool nul = errorOffset_ < text_.size() && text_[errorOffset_] == '\0';
  return "invalid JSON at byte " + std::to_string(errorOffset_) + ": " +
         (nul ? "unexpected NUL byte." : errorReason_);
}

bool JsonReader::atEnd() const { return pos_ >= text_.size(); }

bool JsonReader::fail(std::string reason) { return fail(pos_, std::move(reason)); }

bool JsonReader::fail(size_t offset, std::string reason) {
  errorOffset_ = offset;
  errorReason_ = std::move(reason);
  return false;
}

void JsonReader::skipBlanks() {
  while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') ++pos_;
}

bool JsonReader::open() {
  // Refused at the bracket, before anything inside it is read.
  if (++depth_ > kMaxJsonDepth) {
    return fail("objects and arrays nested deeper than " + std::to_string(kMaxJsonDepth) +
                " levels.");
  }
  ++pos_;
  skipBlanks();
  return true;
}

bool JsonReader::close() {
  --depth_;
  ++pos_;
  return true;
}

bool JsonReader::readWord(std::string_view word) {
  for (const char c : word) {
    if (peek() != c) return fail("Invalid value.");
    ++pos_;
  }
  return true;
}

bool JsonReader::skipDigits() {
  const size_t start = pos_;
  while (IsDigit(peek())) ++pos_;
  return pos_ > start;
}

bool JsonReader::readNumber(std::string_view* out) {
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

bool JsonReader::readString(std::string* out) {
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

bool JsonReader::readEscape(std::string* out) {
  const size_t at = pos_++;  // errors are reported at the backslash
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
  // A high surrogate needs a low one after it; a lone low one is kept as its three bytes.
  if (code >= 0xD800 && code <= 0xDBFF) {
    uint32_t low = 0;
    if (!text_.substr(pos_).starts_with("\\u")) {
      return fail(at, "The surrogate pair in string is invalid.");
    }
    pos_ += 2;
    if (!readHex4(at, &low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail(at, "The surrogate pair in string is invalid.");
    code = 0x10000 + ((code - 0xD800) << 10U) + (low - 0xDC00);
  }
  if (out != nullptr) appendCodePoint(*out, code);
  return true;
}

bool JsonReader::readHex4(size_t escapeAt, uint32_t* code) {
  for (int i = 0; i < 4; ++i) {
    const int digit = HexValue(peek());
    if (digit < 0) return fail(escapeAt, "Incorrect hex digit after \\u escape in string.");
    *code = *code * 16 + static_cast<uint32_t>(digit);
    ++pos_;
  }
  return true;
}

}  // namespace tarnel
