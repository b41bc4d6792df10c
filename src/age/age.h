// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tarnel {

// The message's text is what is stored: ASCII armor ("-----BEGIN AGE ENCRYPTED FILE-----").
struct AgeIdentity {
  std::string secretKey;  // "AGE-SECRET-KEY-1..." (upper-case bech32), as printed and typed
  std::string recipient;  // "age1..." (lower-case bech32)

  AgeIdentity() = default;
  AgeIdentity(const AgeIdentity&) = default;
  AgeIdentity(AgeIdentity&&) = default;
  AgeIdentity& operator=(const AgeIdentity&) = default;
  AgeIdentity& operator=(AgeIdentity&&) = default;
  ~AgeIdentity();  // clears secretKey (OPENSSL_cleanse)
};

// Where reading a message or a key failed; the command words the ERROR line from it.
enum class AgeStep { kKey, kArmor, kHeader, kNoIdentity, kPassphrase, kPayload, kRandom };
struct AgeFailure {
  AgeStep step = AgeStep::kHeader;
  std::string reason;  // one line, lower case start, no final period, holds no secret
};

bool GenerateAgeIdentity(AgeIdentity* identity, AgeFailure* failure);
// Checks the form and the bech32 checksum of a typed key before anything is fetched.
bool ParseAgeIdentity(std::string_view secretKey, AgeIdentity* identity, AgeFailure* failure);
// Receives a message's text in order, a piece at a time, as it is written.
using AgeMessageSink = std::function<void(std::string_view piece)>;
// At least the size of the message that encrypting `plaintextSize` bytes to one recipient gives,
// for a buffer sized once.
std::size_t AgeMessageSizeBound(std::size_t plaintextSize, bool armor);

// armor=true gives the armored text; false the binary form (tests, interop). The forms with a
// sink hand the message on as it is sealed, so that it need not be held whole beside the
// plaintext; where they fail, what the sink received is no message.
bool EncryptToRecipient(std::string_view plaintext, std::string_view recipient, bool armor,
                        const AgeMessageSink& sink, AgeFailure* failure);
bool EncryptToRecipient(std::string_view plaintext, std::string_view recipient, bool armor,
                        std::string* message, AgeFailure* failure);
bool EncryptWithPassphrase(std::string_view plaintext, std::string_view passphrase, int logN,
                           bool armor, const AgeMessageSink& sink, AgeFailure* failure);
bool EncryptWithPassphrase(std::string_view plaintext, std::string_view passphrase, int logN,
                           bool armor, std::string* message, AgeFailure* failure);
constexpr int kAgeDefaultScryptLogN = 18;  // the age tool's default work factor
// The highest scrypt work factor a message may ask of DecryptWithPassphrase: a hostile service
// could otherwise make a read spin for minutes. Each step doubles time and memory; 20 is 1 GiB
// and a few seconds, four times the default.
constexpr int kAgeMaxScryptLogN = 20;
// True when the data starts as an age message, armored (after optional leading whitespace, as the
// armor rules allow) or binary ("age-encryption.org/v1\n").
bool LooksLikeAgeMessage(std::string_view data);
// True when the message's recipients are one scrypt stanza (it needs a passphrase, not a key).
// Only the header is read (of an armor, only the lines that hold it).
bool NeedsPassphrase(std::string_view message);
// Decrypt and verify the whole message (armored or binary) in place, before any plaintext is
// released: on success *message holds the plaintext, written over the message's own buffer, so
// that a large message is never held twice; on failure *message is cleared.
bool DecryptWithIdentity(std::string* message, const AgeIdentity& identity, AgeFailure* failure);
bool DecryptWithPassphrase(std::string* message, std::string_view passphrase, AgeFailure* failure);
// The same on a copy; on failure *plaintext is left empty.
bool DecryptWithIdentity(std::string_view message, const AgeIdentity& identity,
                         std::string* plaintext, AgeFailure* failure);
bool DecryptWithPassphrase(std::string_view message, std::string_view passphrase,
                           std::string* plaintext, AgeFailure* failure);

}  // namespace tarnel
