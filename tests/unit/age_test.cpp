// SPDX-License-Identifier: Apache-2.0
// The age library's interface: keys, encryption to a key and to a passphrase, and the reading
// of changed, cut and mismatched messages.
#include "age/age.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

// A passphrase work factor small enough for tests under sanitizers.
constexpr int kTestLogN = 10;
constexpr std::string_view kVectorKey =
    "AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0";

std::string Bytes(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 8));
  return data;
}

AgeIdentity NewIdentity() {
  AgeIdentity identity;
  AgeFailure failure;
  EXPECT_TRUE(GenerateAgeIdentity(&identity, &failure)) << failure.reason;
  return identity;
}

TEST(AgeKeys, GeneratedIdentitiesParseBackToThemselves) {
  const AgeIdentity identity = NewIdentity();
  EXPECT_TRUE(identity.secretKey.starts_with("AGE-SECRET-KEY-1"));
  EXPECT_EQ(identity.secretKey.size(), 74U);
  EXPECT_TRUE(identity.recipient.starts_with("age1"));
  EXPECT_EQ(identity.recipient.size(), 62U);
  AgeIdentity parsed;
  AgeFailure failure;
  ASSERT_TRUE(ParseAgeIdentity(identity.secretKey, &parsed, &failure)) << failure.reason;
  EXPECT_EQ(parsed.secretKey, identity.secretKey);
  EXPECT_EQ(parsed.recipient, identity.recipient);
  EXPECT_NE(NewIdentity().secretKey, identity.secretKey);
}

TEST(AgeKeys, LowerCaseKeysAreReadAndWrittenBackUpperCase) {
  std::string lower(kVectorKey);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  AgeIdentity parsed;
  AgeFailure failure;
  ASSERT_TRUE(ParseAgeIdentity(lower, &parsed, &failure)) << failure.reason;
  EXPECT_EQ(parsed.secretKey, kVectorKey);
}

TEST(AgeKeys, MistypedKeysAreRefusedWithTheReason) {
  std::string changed(kVectorKey);
  changed[40] = changed[40] == 'Q' ? 'P' : 'Q';
  std::string mixed(kVectorKey);
  mixed[30] = static_cast<char>(std::tolower(static_cast<unsigned char>(mixed[30])));
  const struct {
    std::string key;
    std::string reason;
  } cases[] = {
      {changed, "the key's checksum or characters are wrong"},
      {mixed, "the key's checksum or characters are wrong"},
      {std::string(kVectorKey.substr(0, 73)), "the key has 73 characters instead of 74"},
      {std::string(kVectorKey) + "Q", "the key has 75 characters instead of 74"},
      {"", "the key does not start with AGE-SECRET-KEY-1"},
      {"age1qqqq", "the key does not start with AGE-SECRET-KEY-1"},
      {" " + std::string(kVectorKey), "the key does not start with AGE-SECRET-KEY-1"},
      {std::string(kVectorKey.substr(0, 70)) + "B" + std::string(kVectorKey.substr(71)),
       "the key's checksum or characters are wrong"},
  };
  for (const auto& c : cases) {
    AgeIdentity parsed;
    AgeFailure failure;
    EXPECT_FALSE(ParseAgeIdentity(c.key, &parsed, &failure)) << c.key;
    EXPECT_EQ(failure.step, AgeStep::kKey) << c.key;
    EXPECT_EQ(failure.reason, c.reason) << c.key;
  }
}

TEST(AgeKeys, RecipientsThatAreNotX25519KeysAreRefused) {
  const AgeIdentity identity = NewIdentity();
  std::string changed = identity.recipient;
  changed[20] = changed[20] == 'q' ? 'p' : 'q';
  for (const std::string& recipient :
       {changed, identity.secretKey, std::string("age1"), identity.recipient + "q"}) {
    std::string message;
    AgeFailure failure;
    EXPECT_FALSE(EncryptToRecipient("x", recipient, true, &message, &failure)) << recipient;
    EXPECT_EQ(failure.step, AgeStep::kKey);
  }
}

TEST(AgeMessages, RoundTripAcrossChunkBoundaries) {
  const AgeIdentity identity = NewIdentity();
  for (const std::size_t size : {0U, 1U, 65535U, 65536U, 65537U, 3U * 65536U}) {
    const std::string plaintext = Bytes(size);
    for (const bool armor : {true, false}) {
      std::string message;
      AgeFailure failure;
      ASSERT_TRUE(EncryptToRecipient(plaintext, identity.recipient, armor, &message, &failure));
      EXPECT_EQ(message.starts_with("-----BEGIN AGE ENCRYPTED FILE-----\n"), armor);
      EXPECT_EQ(message.starts_with("age-encryption.org/v1\n-> X25519 "), !armor);
      EXPECT_TRUE(LooksLikeAgeMessage(message));
      EXPECT_FALSE(NeedsPassphrase(message));
      std::string back;
      ASSERT_TRUE(DecryptWithIdentity(message, identity, &back, &failure)) << failure.reason;
      EXPECT_EQ(back, plaintext) << size;
    }
  }
}

// Read over the message's own buffer: the plaintext where the message was, or nothing left at all.
TEST(AgeMessages, ReadInPlace) {
  const AgeIdentity identity = NewIdentity();
  const std::string plaintext = Bytes(3U * 65536U + 5U);
  for (const bool armor : {true, false}) {
    std::string message;
    AgeFailure failure;
    ASSERT_TRUE(EncryptToRecipient(plaintext, identity.recipient, armor, &message, &failure));
    EXPECT_LE(message.size(), AgeMessageSizeBound(plaintext.size(), armor));
    std::string changed = message;
    ASSERT_TRUE(DecryptWithIdentity(&message, identity, &failure)) << failure.reason;
    EXPECT_EQ(message, plaintext);
    // The last chunk is changed: the chunks before it were opened already, and are gone too.
    const std::size_t at = changed.size() - (armor ? 40 : 2);
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(DecryptWithIdentity(&changed, identity, &failure));
    EXPECT_EQ(failure.step, AgeStep::kPayload) << failure.reason;
    EXPECT_TRUE(changed.empty());
  }
  std::string message;
  AgeFailure failure;
  ASSERT_TRUE(EncryptWithPassphrase(plaintext, "pass", kTestLogN, true, &message, &failure));
  ASSERT_TRUE(DecryptWithPassphrase(&message, "pass", &failure)) << failure.reason;
  EXPECT_EQ(message, plaintext);
}

// The sink receives the message as it is sealed, in pieces, not whole at the end.
TEST(AgeMessages, SealedIntoASinkPieceByPiece) {
  const AgeIdentity identity = NewIdentity();
  const std::string plaintext = Bytes(200000);
  for (const bool armor : {true, false}) {
    std::string message;
    std::size_t pieces = 0;
    AgeFailure failure;
    ASSERT_TRUE(EncryptToRecipient(
        plaintext, identity.recipient, armor,
        [&](std::string_view piece) {
          message.append(piece);
          ++pieces;
        },
        &failure));
    EXPECT_GE(pieces, 4U);
    std::string back;
    ASSERT_TRUE(DecryptWithIdentity(message, identity, &back, &failure)) << failure.reason;
    EXPECT_EQ(back, plaintext);
  }
}

// Whether a passphrase opens a message is read from its header alone: damage further on is found
// by the reading that follows, not by this test.
TEST(AgeMessages, NeedsPassphraseReadsTheHeaderOnly) {
  std::string message;
  AgeFailure failure;
  ASSERT_TRUE(EncryptWithPassphrase(Bytes(5000), "pass", kTestLogN, true, &message, &failure));
  std::string damagedPayload = message;
  damagedPayload[damagedPayload.rfind("\n-----END") - 10] = '!';
  EXPECT_TRUE(NeedsPassphrase(damagedPayload));
  std::string back;
  EXPECT_FALSE(DecryptWithPassphrase(damagedPayload, "pass", &back, &failure));
  EXPECT_EQ(failure.step, AgeStep::kArmor);
  std::string damagedHeader = message;
  damagedHeader[message.find('\n') + 5] = '!';
  EXPECT_FALSE(NeedsPassphrase(damagedHeader));
  std::string cut = message.substr(0, message.find('\n') + 20);
  EXPECT_FALSE(NeedsPassphrase(cut));
}

TEST(AgeMessages, ArmorLinesAreSixtyFourColumns) {
  const AgeIdentity identity = NewIdentity();
  std::string message;
  AgeFailure failure;
  ASSERT_TRUE(EncryptToRecipient(Bytes(1000), identity.recipient, true, &message, &failure));
  ASSERT_TRUE(message.ends_with("\n-----END AGE ENCRYPTED FILE-----\n"));
  std::size_t start = message.find('\n') + 1;
  const std::size_t end = message.rfind("-----END");
  while (start < end) {
    const std::size_t newline = message.find('\n', start);
    const std::size_t length = newline - start;
    if (newline + 1 < end) {
      EXPECT_EQ(length, 64U);
    }
    EXPECT_LE(length, 64U);
    start = newline + 1;
  }
}

TEST(AgeMessages, PassphraseRoundTripAndMismatches) {
  const std::string plaintext = Bytes(70000);
  std::string message;
  AgeFailure failure;
  ASSERT_TRUE(
      EncryptWithPassphrase(plaintext, "correct horse", kTestLogN, true, &message, &failure));
  EXPECT_TRUE(NeedsPassphrase(message));
  std::string back;
  ASSERT_TRUE(DecryptWithPassphrase(message, "correct horse", &back, &failure)) << failure.reason;
  EXPECT_EQ(back, plaintext);

  EXPECT_FALSE(DecryptWithPassphrase(message, "correct horsf", &back, &failure));
  EXPECT_EQ(failure.step, AgeStep::kPassphrase);
  EXPECT_TRUE(back.empty());
  EXPECT_FALSE(DecryptWithIdentity(message, NewIdentity(), &back, &failure));
  EXPECT_EQ(failure.step, AgeStep::kNoIdentity);
  EXPECT_EQ(failure.reason, "the message needs a passphrase, not a key");

  std::string toKey;
  ASSERT_TRUE(EncryptToRecipient(plaintext, NewIdentity().recipient, true, &toKey, &failure));
  EXPECT_FALSE(DecryptWithPassphrase(toKey, "correct horse", &back, &failure));
  EXPECT_EQ(failure.step, AgeStep::kNoIdentity);
  EXPECT_EQ(failure.reason, "the message needs a key, not a passphrase");
  EXPECT_FALSE(DecryptWithIdentity(toKey, NewIdentity(), &back, &failure));
  EXPECT_EQ(failure.step, AgeStep::kNoIdentity);
}

TEST(AgeMessages, PassphraseWorkFactorsOutsideTheLimitsAreRefused) {
  std::string message;
  AgeFailure failure;
  for (const int logN : {0, kAgeMaxScryptLogN + 1}) {
    EXPECT_FALSE(EncryptWithPassphrase("x", "pass", logN, true, &message, &failure)) << logN;
    EXPECT_EQ(failure.step, AgeStep::kPassphrase);
  }
  EXPECT_FALSE(EncryptWithPassphrase("x", "", kTestLogN, true, &message, &failure));

  // A message that asks more work than the limit is refused before any of it is done.
  ASSERT_TRUE(EncryptWithPassphrase("x", "pass", kTestLogN, false, &message, &failure));
  const std::size_t at = message.find(" 10\n");
  ASSERT_NE(at, std::string::npos);
  message.replace(at, 4, " " + std::to_string(kAgeMaxScryptLogN + 1) + "\n");
  std::string back;
  EXPECT_FALSE(DecryptWithPassphrase(message, "pass", &back, &failure));
  EXPECT_EQ(failure.step, AgeStep::kHeader);
  EXPECT_EQ(failure.reason, "the scrypt work factor 21 is above the limit of 20");
}

// Each change to a good message, and the step that must report it.
TEST(AgeMessages, ChangedCutAndExtendedMessagesReleaseNothing) {
  const AgeIdentity identity = NewIdentity();
  const std::string plaintext = Bytes(65537);
  std::string binary;
  AgeFailure failure;
  ASSERT_TRUE(EncryptToRecipient(plaintext, identity.recipient, false, &binary, &failure));
  const std::size_t payload = binary.find("\n--- ") + 49 + 16;  // past the MAC line and nonce
  const std::size_t firstChunk = 65536 + 16;
  std::string flippedHeader = binary;
  flippedHeader[30] = static_cast<char>(flippedHeader[30] ^ 1);
  std::string flippedVersion = binary;
  flippedVersion[20] = '2';
  std::string flippedNonce = binary;
  flippedNonce[payload - 1] = static_cast<char>(flippedNonce[payload - 1] ^ 1);
  std::string flippedPayload = binary;
  flippedPayload[payload + 100] = static_cast<char>(flippedPayload[payload + 100] ^ 1);
  const struct {
    std::string name;
    std::string message;
    AgeStep step;
  } cases[] = {
      {"share byte", flippedHeader, AgeStep::kNoIdentity},
      {"version", flippedVersion, AgeStep::kHeader},
      {"nonce byte", flippedNonce, AgeStep::kPayload},
      {"payload byte", flippedPayload, AgeStep::kPayload},
      {"last chunk dropped", binary.substr(0, payload + firstChunk), AgeStep::kPayload},
      {"last byte dropped", binary.substr(0, binary.size() - 1), AgeStep::kPayload},
      {"byte appended", binary + "x", AgeStep::kPayload},
      {"empty chunk appended", binary + std::string(16, '\0'), AgeStep::kPayload},
      {"payload dropped", binary.substr(0, payload), AgeStep::kPayload},
      {"nonce cut", binary.substr(0, payload - 1), AgeStep::kHeader},
      {"header cut", binary.substr(0, 40), AgeStep::kHeader},
      {"not an age message", "hello world\n", AgeStep::kArmor},
      {"empty", "", AgeStep::kHeader},
  };
  for (const auto& c : cases) {
    std::string back = "stale";
    EXPECT_FALSE(DecryptWithIdentity(c.message, identity, &back, &failure)) << c.name;
    EXPECT_EQ(failure.step, c.step) << c.name << ": " << failure.reason;
    EXPECT_TRUE(back.empty()) << c.name;
  }
}

TEST(AgeMessages, LooksLikeAgeMessage) {
  const struct {
    std::string data;
    bool looks;
  } cases[] = {
      {"-----BEGIN AGE ENCRYPTED FILE-----\nYWdl\n-----END AGE ENCRYPTED FILE-----\n", true},
      {"\r\n \t-----BEGIN AGE ENCRYPTED FILE-----\n", true},
      {"age-encryption.org/v1\n-> X25519 abc\n", true},
      {"age-encryption.org/v1", false},
      {"-----BEGIN PGP MESSAGE-----\n", false},
      {"{\"data\": \"age-encryption.org/v1\"}", false},
      {"hello", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeAgeMessage(c.data), c.looks) << c.data;
  EXPECT_FALSE(NeedsPassphrase("hello"));
}

}  // namespace
}  // namespace tarnel
