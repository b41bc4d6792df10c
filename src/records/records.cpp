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

#include "records/json_reader.h"
#include "records/json_string.h"
#include "text/double_text.h"
#include "text/text.h"

namespace tarnel {

namespace {

// Where EncodeRequestData's text is written, and where only its length is counted.
struct RequestTextWriter {
  std::string& json;
  void text(std::string_view part) { json += part; }
  void string(std::string_view value) { AppendJsonString(json, value); }
};

struct RequestTextCounter {
  size_t size = 0;
  void text(std::string_view part) { size += part.size(); }
  void string(std::string_view value) { size += JsonStringSize(value); }
};

constexpr std::string_view kDataValueStart = R"({"data_value":")";

// The members after "data_value", the closing brace included; `first` where none came before.
template <typename Out>
void writeOtherMembers(const RequestData& data, Out& out, bool first) {
  const auto beginMember = [&out, &first](std::string_view name) {
    if (!first) out.text(",");
    first = false;
    out.text("\"");
    out.text(name);
    out.text("\":");
  };
  if (data.Create != 0) {
    beginMember("create");
    out.text(std::to_string(data.Create));
  }
  if (data.Once) {
    beginMember("once");
    out.text("true");
  }
  if (data.Words) {
    beginMember("words");
    out.text("true");
  }
  beginMember("lang");
  out.string(data.Lang);
  beginMember("client_version");
  out.string(data.ClientVersion);
  out.text("}");
}

template <typename Out>
void writeRequestData(const RequestData& data, Out& out) {
  if (data.DataValue.empty()) {
    out.text("{");
    writeOtherMembers(data, out, true);
    return;
  }
  out.text(kDataValueStart.substr(0, kDataValueStart.size() - 1));
  out.string(data.DataValue);
  writeOtherMembers(data, out, false);
}

}  // namespace

size_t EncodedRequestDataSize(const RequestData& data) {
  RequestTextCounter size;
  writeRequestData(data, size);
  return size.size;
}

std::string EncodeRequestData(const RequestData& data) {
  std::string json;
  // Exactly: a text grown by doubling could take twice its length, and a copy besides.
  json.reserve(EncodedRequestDataSize(data));
  RequestTextWriter out{json};
  writeRequestData(data, out);
  return json;
}

RequestDataWriter::RequestDataWriter(size_t reserve) {
  json_.reserve(kDataValueStart.size() + reserve + 128);
  json_ = kDataValueStart;
}

void RequestDataWriter::AppendValue(std::string_view piece) {
  AppendJsonStringContent(json_, piece);
}

std::string RequestDataWriter::Finish(const RequestData& data) {
  json_ += '"';
  RequestTextWriter out{json_};
  writeOtherMembers(data, out, false);
  return std::move(json_);
}

namespace {

// Case-blind as Unicode folds case, where the long s is an "s" and the Kelvin sign a "k".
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

std::optional<int32_t> wholeInt32(const JsonValue& value) {
  if (value.kind != JsonKind::Number) return std::nullopt;
  const char* end = value.number.data() + value.number.size();
  int32_t number = 0;
  const auto [ptr, ec] = std::from_chars(value.number.data(), end, number);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return number;
}

// A whole number that 64 bits hold is shown as written, any other as the nearest double.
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
  std::string text = ShortestDoubleText(value);
  // 1e0 is shown as 1.0, so that it does not look like the whole number it was not written as.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return "the number " + text;
}

std::string describe(const JsonValue& value) {
  switch (value.kind) {
    case JsonKind::Null:
      return "null";
    case JsonKind::Boolean:
      return "a boolean";
    case JsonKind::String:
      return "a string";
    case JsonKind::Array:
      return "an array";
    case JsonKind::Object:
      return "an object";
    case JsonKind::Number:
      break;
  }
  return describeNumber(value.number);
}

struct Decoding {
  JsonReader json;
  std::string firstMismatch{};  // later ones do not replace it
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

// Our own, since the salt skips line breaks anywhere, requires the padding and accepts stray bits
// in the last character, where plain decoders each differ.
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

// Null leaves a field as it was, and so does a mismatch: reading goes on, so that the other
// members are still stored.
bool readField(Decoding& d, std::string_view path, std::string* field) {
  JsonValue value;
  if (!d.json.readValue(&value)) return false;
  if (value.kind == JsonKind::String) {
    field->clear();
    AppendValidUtf8(*field, value.text);
  } else if (value.kind != JsonKind::Null) {
    d.typeMismatch(path, "a string", value);
  }
  return true;
}

bool readField(Decoding& d, std::string_view path, int32_t* field) {
  JsonValue value;
  if (!d.json.readValue(&value)) return false;
  if (const std::optional<int32_t> number = wholeInt32(value)) {
    *field = *number;
  } else if (value.kind != JsonKind::Null) {
    d.typeMismatch(path, "a whole number in the 32-bit range without fraction or exponent", value);
  }
  return true;
}

// Null clears the bytes rather than leaving them, and an element that is no byte counts as 0.
bool readField(Decoding& d, std::string_view path, std::vector<uint8_t>* field) {
  if (d.json.peek() == '[') {
    std::vector<uint8_t> bytes;
    const bool read = d.json.readArray([&] {
      JsonValue element;
      if (!d.json.readValue(&element)) return false;
      const std::optional<int32_t> number = wholeInt32(element);
      const bool isByte = number && *number >= 0 && *number <= 255;
      if (!isByte && element.kind != JsonKind::Null) {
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
  if (value.kind == JsonKind::Null) {
    field->clear();
  } else if (value.kind != JsonKind::String) {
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

template <typename Record>
struct Member {
  std::string_view name;
  bool (*read)(Decoding& d, std::string_view path, Record* record);
};

template <typename Record>
struct Members;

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

// An object given twice: the later one adds to what the earlier one set.
template <typename Record>
bool readField(Decoding& d, std::string_view path, Record* record) {
  if (d.json.peek() != '{') {
    JsonValue value;
    if (!d.json.readValue(&value)) return false;
    if (value.kind != JsonKind::Null) d.typeMismatch(path, "an object", value);
    return true;
  }
  return d.json.readObject([&](std::string_view name) {
    const Member<Record>* member = matchMember<Record>(name, Members<Record>::kAll);
    if (member == nullptr) return d.json.skipValue();
    if (path.empty()) return member->read(d, member->name, record);
    return member->read(d, std::string(path) + "." + std::string(member->name), record);
  });
}

template <auto field, typename Record>
bool readInto(Decoding& d, std::string_view path, Record* record) {
  return readField(d, path, &(record->*field));
}

// Judged by the body, not by what the record held before: a reply without one names nothing to
// fetch.
bool readIdentifier(Decoding& d, std::string_view path, RespData* record) {
  const bool string = d.json.peek() == '"';
  if (!readField(d, path, &record->Id)) return false;
  if (string) d.identified = !record->Id.empty();
  return true;
}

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

// Filled on a copy, so that a body that is not well-formed stores nothing.
bool decodeBody(std::string_view body, RespData* out, std::string* reason) {
  Decoding d{JsonReader(body)};
  RespData record = *out;
  const bool wellFormed = d.json.readDocument([&] {
    if (d.json.peek() == '{') return readField(d, "", &record);
    JsonValue value;
    if (!d.json.readValue(&value)) return false;
    if (value.kind != JsonKind::Null)
      d.mismatch("expected a JSON object, found " + describe(value));
    return true;
  });
  if (!wellFormed) {
    *reason = d.json.errorText();
    return false;
  }
  *out = std::move(record);
  if (!d.firstMismatch.empty()) {
    *reason = std::move(d.firstMismatch);
    return false;
  }
  if (!d.identified) {
    *reason = R"(the reply holds no identifier: member "id" is missing, null or empty)";
    return false;
  }
  return true;
}

}  // namespace

bool DecodeRespData(std::string_view body, RespData* out, std::string* reason) {
  try {
    return decodeBody(body, out, reason);
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return false;
  }
}

std::optional<std::string> WithStringMember(std::string_view body, std::string_view name,
                                            std::string_view value) {
  // JSON's own white space, which may stand around the object.
  constexpr std::string_view kBlanks = " \t\n\r";
  const std::size_t open = body.find_first_not_of(kBlanks);
  const std::size_t close = body.find_last_not_of(kBlanks);
  if (open == std::string_view::npos || body[open] != '{' || body[close] != '}' || close == open) {
    return std::nullopt;
  }
  const bool hasMembers =
      body.substr(open + 1, close - open - 1).find_first_not_of(kBlanks) != std::string_view::npos;
  std::string out(body.substr(0, close));
  if (hasMembers) out += ',';
  AppendJsonString(out, name);
  out += ':';
  AppendJsonString(out, value);
  out.append(body.substr(close));
  return out;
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
