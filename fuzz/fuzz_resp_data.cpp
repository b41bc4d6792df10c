// SPDX-License-Identifier: Apache-2.0
// The reply record decoder on the input as a reply body.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "records/records.h"

namespace {

using tarnel::RespData;

bool sameRecord(const RespData& a, const RespData& b) {
  return a.Id == b.Id && a.Url == b.Url && a.Expires == b.Expires &&
         a.Encryption.Algorithm == b.Encryption.Algorithm &&
         a.Encryption.Mode == b.Encryption.Mode && a.Scrypt.Salt == b.Scrypt.Salt &&
         a.Scrypt.N == b.Scrypt.N && a.Scrypt.R == b.Scrypt.R && a.Scrypt.P == b.Scrypt.P &&
         a.Scrypt.KeyLength == b.Scrypt.KeyLength;
}

struct Decoded {
  bool ok = false;
  RespData record;
  std::string err;
};

Decoded decode(std::string_view body, const RespData& start = {}) {
  Decoded d;
  d.record = start;
  d.ok = tarnel::DecodeRespData(body, &d.record, &d.err);
  fuzz::require(d.ok == d.err.empty(), "an error text without failure, or a failure without one");
  return d;
}

// A field decoded into a record that held `sentinel` first: a value the body set is the same as
// from an empty record; a field the body did not set keeps the sentinel.
template <typename T>
void requireSetOrKept(const T& fresh, const T& fromSentinel, const T& sentinel, const T& empty) {
  if (fresh != empty) {
    fuzz::require(fromSentinel == fresh, "a set field depends on the record's earlier value");
  } else {
    fuzz::require(fromSentinel == empty || fromSentinel == sentinel,
                  "a field got an unexpected value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const Decoded first = decode(body);
  const Decoded second = decode(body);
  fuzz::require(first.ok == second.ok && first.err == second.err, "two decodings differ");
  fuzz::require(sameRecord(first.record, second.record), "two decodings give different records");

  // Whitespace around the document changes nothing but error offsets.
  const Decoded wrapped = decode(" \t\r\n" + std::string(body) + "\n\t \r");
  fuzz::require(wrapped.ok == first.ok, "whitespace around the body changed the outcome");
  fuzz::require(sameRecord(wrapped.record, first.record), "whitespace around the body changed it");

  // Any well-formed JSON value in a member that matches no field decodes and sets nothing,
  // numbers beyond every range included: the identifier after it is all that is set.
  if (first.ok || !first.err.starts_with("invalid JSON")) {
    const Decoded ignored = decode(R"({"~":1e400,"~~":)" + std::string(body) + R"(,"id":"i"})");
    fuzz::require(ignored.ok, "a well-formed value in an ignored member failed the decoding");
    RespData identified;
    identified.Id = "i";
    fuzz::require(sameRecord(ignored.record, identified), "an ignored member set a field");
  }
  // A record decoded without failure has an identifier.
  fuzz::require(!first.ok || !first.record.Id.empty(), "a reply without an identifier decoded");

  const RespData& r = first.record;
  for (const std::string* text :
       {&r.Id, &r.Url, &r.Expires, &r.Encryption.Algorithm, &r.Encryption.Mode}) {
    fuzz::require(fuzz::IsValidUtf8(*text), "a decoded text is not valid UTF-8");
  }

  RespData sentinel;
  sentinel.Id = "sentinel-id";
  sentinel.Url = "sentinel-url";
  sentinel.Expires = "sentinel-expires";
  sentinel.Encryption = {"sentinel-algorithm", "sentinel-mode"};
  sentinel.Scrypt = {{7, 7, 7}, 11, 12, 13, 14};
  const Decoded kept = decode(body, sentinel);
  fuzz::require(kept.ok == first.ok, "the record's earlier values changed the outcome");
  const RespData& k = kept.record;
  const std::string none;
  requireSetOrKept(r.Id, k.Id, sentinel.Id, none);
  requireSetOrKept(r.Url, k.Url, sentinel.Url, none);
  requireSetOrKept(r.Expires, k.Expires, sentinel.Expires, none);
  requireSetOrKept(r.Encryption.Algorithm, k.Encryption.Algorithm, sentinel.Encryption.Algorithm,
                   none);
  requireSetOrKept(r.Encryption.Mode, k.Encryption.Mode, sentinel.Encryption.Mode, none);
  requireSetOrKept(r.Scrypt.Salt, k.Scrypt.Salt, sentinel.Scrypt.Salt, std::vector<uint8_t>());
  requireSetOrKept(r.Scrypt.N, k.Scrypt.N, sentinel.Scrypt.N, 0);
  requireSetOrKept(r.Scrypt.R, k.Scrypt.R, sentinel.Scrypt.R, 0);
  requireSetOrKept(r.Scrypt.P, k.Scrypt.P, sentinel.Scrypt.P, 0);
  requireSetOrKept(r.Scrypt.KeyLength, k.Scrypt.KeyLength, sentinel.Scrypt.KeyLength, 0);

  // The debug texts of the two nested parts take any decoded values.
  const std::string encryption = tarnel::FormatEncryption(r.Encryption);
  const std::string scrypt = tarnel::FormatScrypt(r.Scrypt);
  fuzz::require(encryption.starts_with("{Algorithm:") && encryption.ends_with('}'),
                "encryption text");
  fuzz::require(scrypt.starts_with("{Salt:[") && scrypt.ends_with('}'), "scrypt text");
  return 0;
}
