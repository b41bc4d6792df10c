// SPDX-License-Identifier: Apache-2.0
// The public age test vectors (tests/vectors/age/testdata): every vector for an X25519 identity
// or a passphrase gives its expected result, and a success the expected payload's SHA-256.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "age/age.h"

namespace tarnel {
namespace {

struct Vector {
  std::string name;
  std::map<std::string, std::string> fields;  // the last value of each key
  std::vector<std::string> identities;
  std::vector<std::string> passphrases;
  std::string message;
};

std::string Inflate(const std::string& compressed) {
  z_stream stream{};
  EXPECT_EQ(inflateInit(&stream), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  std::array<char, 65536> buffer{};
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - stream.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  inflateEnd(&stream);
  return out;
}

Vector ReadVector(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Vector vector;
  vector.name = path.filename().string();
  std::size_t offset = 0;
  while (true) {
    const std::size_t newline = bytes.find('\n', offset);
    EXPECT_NE(newline, std::string::npos) << vector.name;
    if (newline == std::string::npos) return vector;
    const std::string line = bytes.substr(offset, newline - offset);
    offset = newline + 1;
    if (line.empty()) break;
    const std::size_t colon = line.find(": ");
    EXPECT_NE(colon, std::string::npos) << vector.name << ": " << line;
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    const std::string value = line.substr(colon + 2);
    if (key == "identity") vector.identities.push_back(value);
    if (key == "passphrase") vector.passphrases.push_back(value);
    vector.fields[key] = value;
  }
  vector.message = bytes.substr(offset);
  if (vector.fields["compressed"] == "zlib") vector.message = Inflate(vector.message);
  return vector;
}

std::string Sha256Hex(const std::string& data) {
  std::array<unsigned char, 32> digest{};
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr), 1);
  std::ostringstream hex;
  for (const unsigned char byte : digest) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    hex << kDigits[byte >> 4] << kDigits[byte & 15];
  }
  return hex.str();
}

// The vectors of kinds this library does not implement: identities of other recipient types.
bool Implemented(const Vector& vector) {
  for (const std::string& identity : vector.identities) {
    if (!identity.starts_with("AGE-SECRET-KEY-1")) return false;
  }
  return true;
}

// Whether the failure is the kind the vector expects.
bool StepMatches(const std::string& expect, const AgeFailure& failure) {
  if (expect == "header failure") return failure.step == AgeStep::kHeader;
  if (expect == "HMAC failure")
    return failure.step == AgeStep::kHeader && failure.reason == "the header's MAC does not match";
  if (expect == "payload failure") return failure.step == AgeStep::kPayload;
  if (expect == "armor failure") return failure.step == AgeStep::kArmor;
  if (expect == "no match")
    return failure.step == AgeStep::kNoIdentity || failure.step == AgeStep::kPassphrase;
  return false;
}

TEST(AgeVectors, EveryImplementedVectorGivesItsExpectedResult) {
  const std::filesystem::path folder(TARNEL_AGE_VECTORS);
  int run = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const Vector vector = ReadVector(entry.path());
    if (!Implemented(vector)) continue;
    ++run;
    const std::string& expect = vector.fields.at("expect");
    std::string plaintext = "stale";
    AgeFailure failure;
    bool ok = false;
    if (!vector.passphrases.empty()) {
      ok = DecryptWithPassphrase(vector.message, vector.passphrases[0], &plaintext, &failure);
    } else {
      // One identity each; a success with any of them is a success. The vectors that name
      // none fail before any identity is tried: a fresh one stands in.
      std::vector<std::string> keys = vector.identities;
      AgeIdentity fresh;
      if (keys.empty()) {
        ASSERT_TRUE(GenerateAgeIdentity(&fresh, &failure));
        keys.push_back(fresh.secretKey);
      }
      for (const std::string& key : keys) {
        AgeIdentity identity;
        ASSERT_TRUE(ParseAgeIdentity(key, &identity, &failure)) << vector.name;
        ok = DecryptWithIdentity(vector.message, identity, &plaintext, &failure);
        if (ok) break;
      }
    }
    if (expect == "success") {
      EXPECT_TRUE(ok) << vector.name << ": " << failure.reason;
      EXPECT_EQ(Sha256Hex(plaintext), vector.fields.at("payload")) << vector.name;
      EXPECT_EQ(NeedsPassphrase(vector.message), !vector.passphrases.empty()) << vector.name;
      EXPECT_TRUE(LooksLikeAgeMessage(vector.message)) << vector.name;
    } else {
      EXPECT_FALSE(ok) << vector.name;
      EXPECT_TRUE(StepMatches(expect, failure))
          << vector.name << ": expected " << expect << ", got step "
          << static_cast<int>(failure.step) << ": " << failure.reason;
      // Nothing is released before the whole message verifies.
      EXPECT_TRUE(plaintext.empty()) << vector.name;
    }
  }
  // 143 vectors, of which 19 are for a recipient type this library does not read.
  EXPECT_EQ(run, 124);
}

}  // namespace
}  // namespace tarnel
