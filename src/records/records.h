// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The record the put command sends.
struct RequestData {
  std::string DataValue;      // "data_value", written when not empty
  int32_t Create = 0;         // "create", written when not zero
  bool Once = false;          // "once", written (as true) when true
  bool Words = false;         // "words", written (as true) when true
  std::string Lang;           // "lang", always written
  std::string ClientVersion;  // "client_version", always written
};

struct EncryptionInfo {
  std::string Algorithm;
  std::string Mode;
};

struct ScryptParams {
  std::vector<uint8_t> Salt;
  int32_t N = 0;
  int32_t R = 0;
  int32_t P = 0;
  int32_t KeyLength = 0;
};

// The record the service answers a put with.
struct RespData {
  std::string Id;
  std::string Url;
  std::string Expires;
  EncryptionInfo Encryption;
  ScryptParams Scrypt;
};

// Compact JSON, members in the order of the record.
std::string EncodeRequestData(const RequestData& data);

// The length of EncodeRequestData's text, counted without writing it.
size_t EncodedRequestDataSize(const RequestData& data);

// The most that the data may take in a request, escaped: three times the largest data that put
// reads (256 MiB), which passes text and markup, but not data that escaping makes up to six
// times as long (control bytes, "<", ">" and "&", each written as \u00XX), so that a run's
// memory stays within four times that largest data.
constexpr size_t kMaxRequestSize = size_t{768} << 20;

// The same JSON for a data value that is not empty and comes in pieces, each escaped into the
// body as it comes, so that a large value (data encrypted as it is sealed) is never held whole
// beside the body. A piece must not end inside a UTF-8 sequence.
class RequestDataWriter {
 public:
  // Room for `reserve` bytes of the escaped value, so that the body is allocated once.
  explicit RequestDataWriter(size_t reserve);
  void AppendValue(std::string_view piece);
  // The body, with the record's other members; data.DataValue is not read.
  std::string Finish(const RequestData& data);

 private:
  std::string json_;
};

// Fields the body does not set keep their values. A body without an identifier fails, since it
// names nothing to fetch; after a type mismatch `out` holds the members that did decode.
bool DecodeRespData(std::string_view body, RespData* out, std::string* reason);

// The body of a reply that DecodeRespData read, with one string member added after its last one;
// the bytes the service sent stay as they were. A parser that meets a member twice takes the last,
// so the added one counts over one the service may have sent. None where `body` is not an object.
std::optional<std::string> WithStringMember(std::string_view body, std::string_view name,
                                            std::string_view value);

// As the debug lines show them: "{Algorithm:A Mode:M}", "{Salt:[1 2 3] N:n R:r P:p KeyLength:k}".
std::string FormatEncryption(const EncryptionInfo& encryption);
std::string FormatScrypt(const ScryptParams& scrypt);

}  // namespace tarnel
