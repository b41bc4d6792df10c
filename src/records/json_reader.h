// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarnel {

enum class JsonKind { Null, Boolean, String, Number, Array, Object };

struct JsonValue {
  JsonKind kind = JsonKind::Null;
  std::string text{};  // a string, its escapes decoded
  // A number as written, so that a field can judge it by its literal.
  std::string_view number{};
};

// Our own reader rather than a library, since a library refuses or rounds numbers beyond a
// double or 64 bits, holds values the record never takes, and words its errors its own way.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool readDocument(const std::function<bool()>& readRoot);
  [[nodiscard]] char peek() const;  // NUL at the end
  bool readValue(JsonValue* out);   // an object or array is checked, and only its kind kept
  bool skipValue();
  bool readObject(const std::function<bool(std::string_view name)>& readMember);
  bool readArray(const std::function<bool()>& readElement);
  [[nodiscard]] std::string errorText() const;

 private:
  [[nodiscard]] bool atEnd() const;
  bool fail(std::string reason);
  bool fail(size_t offset, std::string reason);
  void skipBlanks();
  bool open();
  bool close();
  bool readWord(std::string_view word);
  bool skipDigits();
  bool readNumber(std::string_view* out);
  bool readString(std::string* out);
  bool readEscape(std::string* out);
  bool readHex4(size_t escapeAt, uint32_t* code);

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
  size_t errorOffset_ = 0;
  std::string errorReason_{};
};

}  // namespace tarnel
