// SPDX-License-Identifier: Apache-2.0
// The JSON string encoder, the UTF-8 repair of decoded texts and the request record, on the
// input as text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "records/json_string.h"
#include "records/records.h"

// An independent JSON parser reads what the encoder writes. Its stacks start out as null pointers
// and grow by computing null + n first, which the pointer-overflow check reports (and, with
// recovery off, aborts on) although no memory is touched; the check is off for the parser's own
// functions only, the standard headers it uses being included above so that theirs keep it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

namespace {

// Parses `json`, which must be well-formed with valid UTF-8.
void parseStrict(std::string_view json, rapidjson::Document* document) {
  document->Parse<rapidjson::kParseValidateEncodingFlag>(json.data(), json.size());
  fuzz::require(!document->HasParseError(), "the output is not valid JSON");
}

std::string_view stringOf(const rapidjson::Value& value) {
  fuzz::require(value.IsString(), "expected a JSON string");
  return {value.GetString(), value.GetStringLength()};
}

void checkEncodedString(std::string_view text, std::string_view expected) {
  const std::string prefix = "x";
  std::string out = prefix;
  tarnel::AppendJsonString(out, text);
  fuzz::require(out.starts_with(prefix), "the encoder changed what was there");
  const std::string_view json = std::string_view(out).substr(prefix.size());
  fuzz::require(json.size() >= 2 && json.front() == '"' && json.back() == '"', "not in quotes");
  for (const char c : json) {
    fuzz::require(static_cast<uint8_t>(c) >= 0x20, "a raw control byte in the output");
    fuzz::require(c != '<' && c != '>' && c != '&', "a raw < > or & in the output");
  }
  fuzz::require(json.find("\xE2\x80\xA8") == std::string_view::npos &&
                    json.find("\xE2\x80\xA9") == std::string_view::npos,
                "a raw U+2028 or U+2029 in the output");
  rapidjson::Document document;
  parseStrict(json, &document);
  fuzz::require(stringOf(document) == expected, "the output does not decode to the repaired input");
}

// A request record filled from the input: the text, its halves and bits of its first bytes.
void checkRequestData(std::string_view text, std::string_view repaired) {
  tarnel::RequestData request;
  request.DataValue = std::string(text);
  request.Lang = std::string(text.substr(text.size() / 2));
  request.ClientVersion = std::string(text.substr(0, text.size() / 3));
  if (text.size() >= 4) {
    uint32_t bits = 0;
    std::memcpy(&bits, text.data(), sizeof bits);
    request.Create = static_cast<int32_t>(bits);
    request.Once = (bits & 1U) != 0;
    request.Words = (bits & 2U) != 0;
  }
  const std::string json = tarnel::EncodeRequestData(request);
  fuzz::require(json.find('\n') == std::string::npos, "a newline in the request record");
  rapidjson::Document document;
  parseStrict(json, &document);
  fuzz::require(document.IsObject(), "the request record is not an object");

  // Members in the order of the record, each only where it is written.
  const char* const names[] = {"data_value", "create", "once", "words", "lang", "client_version"};
  const bool written[] = {
      !request.DataValue.empty(), request.Create != 0, request.Once, request.Words, true, true};
  const rapidjson::Value& root =
      document;  // const: the non-const member iterators compare ambiguously in C++20
  auto member = root.MemberBegin();
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (!written[i]) continue;
    fuzz::require(member != root.MemberEnd(), "a member is missing from the request record");
    fuzz::require(stringOf(member->name) == names[i],
                  "the request record's members are out of order");
    ++member;
  }
  fuzz::require(member == root.MemberEnd(), "an extra member in the request record");

  if (!request.DataValue.empty())
    fuzz::require(stringOf(document["data_value"]) == repaired, "data");
  if (request.Create != 0) {
    fuzz::require(document["create"].IsInt() && document["create"].GetInt() == request.Create,
                  "create");
  }
  if (request.Once) fuzz::require(document["once"].IsTrue(), "once");
  if (request.Words) fuzz::require(document["words"].IsTrue(), "words");
  fuzz::require(stringOf(document["lang"]) == fuzz::ReferenceValidUtf8(request.Lang), "lang");
  fuzz::require(
      stringOf(document["client_version"]) == fuzz::ReferenceValidUtf8(request.ClientVersion),
      "client_version");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string repaired = fuzz::ReferenceValidUtf8(text);

  std::string valid = "y";
  tarnel::AppendValidUtf8(valid, text);
  fuzz::require(std::string_view(valid).substr(1) == repaired,
                "UTF-8 repair differs from reference");

  checkEncodedString(text, repaired);
  checkRequestData(text, repaired);
  return 0;
}
