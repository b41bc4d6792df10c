// The reply record decoder on the input as a reply body.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"

namespace {

using tarnel::RespData;

void require(bool ok, const char* what) {
  if (ok) return;
  (void)std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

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
  require(d.ok == d.err.empty(), "an error text without failure, or a failure without one");
  return d;
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    std::size_t n = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if ((b & 0xE0U) == 0xC0) {
      n = 2;
      cp = b & 0x1FU;
    } else if ((b & 0xF0U) == 0xE0) {
      n = 3;
      cp = b & 0x0FU;
    } else if ((b & 0xF8U) == 0xF0) {
      n = 4;
      cp = b & 0x07U;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0U) != 0x80) return false;
      cp = (cp << 6U) | (c & 0x3FU);
    }
    static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// A field decoded into a record that held `sentinel` first: a value the body set is the same as
// from an empty record; a field the body did not set keeps the sentinel.
template <typename T>
void requireSetOrKept(const T& fresh, const T& fromSentinel, const T& sentinel, const T& empty) {
  if (fresh != empty) {
    require(fromSentinel == fresh, "a set field depends on the record's earlier value");
  } else {
    require(fromSentinel == empty || fromSentinel == sentinel, "a field got an unexpected value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const Decoded first = decode(body);
  const Decoded second = decode(body);
  require(first.ok == second.ok && first.err == second.err, "two decodings differ");
  require(sameRecord(first.record, second.record), "two decodings give different records");

  // Whitespace around the document changes nothing but error offsets.
  const Decoded wrapped = decode(" \t\r\n" + std::string(body) + "\n\t \r");
  require(wrapped.ok == first.ok, "whitespace around the body changed the outcome");
  require(sameRecord(wrapped.record, first.record), "whitespace around the body changed it");

  const RespData& r = first.record;
  for (const std::string* text :
       {&r.Id, &r.Url, &r.Expires, &r.Encryption.Algorithm, &r.Encryption.Mode}) {
    require(validUtf8(*text), "a decoded text is not valid UTF-8");
  }

  RespData sentinel;
  sentinel.Id = "sentinel-id";
  sentinel.Url = "sentinel-url";
  sentinel.Expires = "sentinel-expires";
  sentinel.Encryption = {"sentinel-algorithm", "sentinel-mode"};
  sentinel.Scrypt = {{7, 7, 7}, 11, 12, 13, 14};
  const Decoded kept = decode(body, sentinel);
  require(kept.ok == first.ok, "the record's earlier values changed the outcome");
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
  require(encryption.starts_with("{Algorithm:") && encryption.ends_with('}'), "encryption text");
  require(scrypt.starts_with("{Salt:[") && scrypt.ends_with('}'), "scrypt text");
  return 0;
}
