// SPDX-License-Identifier: Apache-2.0
// The age format's encodings: base64 in its canonical forms and bech32's checksum.
#include <gtest/gtest.h>

#include <string>

#include "age/armor.h"
#include "age/base64.h"
#include "age/bech32.h"

namespace tarnel::age {
namespace {

TEST(AgeBase64, EncodesBothForms) {
  const struct {
    std::string data;
    std::string unpadded;
    std::string padded;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg", "Zg=="},
      {"fo", "Zm8", "Zm8="},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg", "Zm9vYg=="},
      {std::string("\xfb\xff\x00", 3), "+/8A", "+/8A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64(c.data, false), c.unpadded);
    EXPECT_EQ(EncodeBase64(c.data, true), c.padded);
    std::string back;
    EXPECT_TRUE(DecodeBase64(c.unpadded, false, &back) && back == c.data) << c.unpadded;
    EXPECT_TRUE(DecodeBase64(c.padded, true, &back) && back == c.data) << c.padded;
    // Over the text itself, as the armor is read.
    std::string text = c.padded;
    std::size_t size = 0;
    EXPECT_TRUE(DecodeBase64(text, true, reinterpret_cast<unsigned char*>(text.data()), &size));
    EXPECT_EQ(text.substr(0, size), c.data);
  }
}

TEST(AgeBase64, RefusesWhatIsNotCanonical) {
  const struct {
    std::string text;
    bool padded;
  } cases[] = {
      {"Zg==", false},   // padding where none belongs
      {"Zh", false},     // bits set past the data
      {"Zm9=", true},    // the same, padded
      {"Z", false},      // a lone character carries no byte
      {"Zg", true},      // padding missing
      {"Zg=", true},     // padding short
      {"Zm8==", true},   // padding too long
      {"Zm 8", false},   // whitespace
      {"Zm-8", false},   // the URL alphabet
      {"Zm8\n", false},  // a line ending
      {"Zg==Zg==", true},
  };
  for (const auto& c : cases) {
    std::string data;
    EXPECT_FALSE(DecodeBase64(c.text, c.padded, &data)) << c.text;
  }
}

// However the binary form is handed to the writer, the armor is the one Armor gives, and it
// decodes back, over itself too.
TEST(AgeArmor, WrittenInPiecesAsWhole) {
  for (std::size_t size = 0; size <= 150; ++size) {
    std::string binary(size, '\0');
    for (std::size_t i = 0; i < size; ++i) binary[i] = static_cast<char>(i * 89 + size);
    const std::string whole = Armor(binary);
    for (const std::size_t piece : {1U, 5U, 47U, 48U, 49U, 1000U}) {
      std::string written;
      std::size_t pieces = 0;
      ArmorWriter writer([&](std::string_view text) {
        written.append(text);
        ++pieces;
      });
      for (std::size_t at = 0; at < size; at += piece) {
        writer.Add(std::string_view(binary).substr(at, piece));
      }
      writer.Finish();
      EXPECT_EQ(written, whole) << size << " in pieces of " << piece;
      EXPECT_EQ(pieces, 1U);  // the text is handed on in pieces of 64 KiB
    }
    std::string text = whole;
    std::string reason;
    ASSERT_TRUE(DearmorInPlace(&text, &reason)) << reason;
    EXPECT_EQ(text, binary);
  }
}

TEST(AgeBech32, ChecksumVectors) {
  // The checksum's own published examples (BIP 173): valid strings, then invalid ones.
  for (const std::string text :
       {"A12UEL5L", "a12uel5l", "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw"}) {
    std::string hrp;
    std::string data;
    EXPECT_TRUE(DecodeBech32(text, &hrp, &data)) << text;
  }
  for (const std::string text : {
           "pzry9x8gf2tvdw0s3jn54khce6mua7l",  // no separator
           "x1b4n0q5v",                        // a character outside the set
           "li1dgmt3",                         // checksum too short
           "A1G7SGD8",                         // checksum computed on the upper-case form
           "10a06t8",                          // empty human-readable part
           "1qzzfhee",                         // the same
           "A12uEL5L",                         // mixed case
           "a1lqfn3a",                         // the later variant's checksum constant
       }) {
    std::string hrp;
    std::string data;
    EXPECT_FALSE(DecodeBech32(text, &hrp, &data)) << text;
  }
}

TEST(AgeBech32, RoundTripsPastTheOriginalLengthLimit) {
  std::string data(64, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 37);
  const std::string text = EncodeBech32("age-secret-key-", data);
  EXPECT_GT(text.size(), 90U);
  std::string hrp;
  std::string back;
  ASSERT_TRUE(DecodeBech32(text, &hrp, &back));
  EXPECT_EQ(hrp, "age-secret-key-");
  EXPECT_EQ(back, data);
  // Every single changed character is caught.
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    changed[i] = changed[i] == 'q' ? 'p' : 'q';
    EXPECT_FALSE(DecodeBech32(changed, &hrp, &back)) << i;
  }
}

}  // namespace
}  // namespace tarnel::age
