// SPDX-License-Identifier: Apache-2.0
#include "age/age.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "age/armor.h"
#include "age/header.h"
#include "age/keys.h"
#include "age/primitives.h"
#include "age/scrypt_recipient.h"
#include "age/secret.h"
#include "age/stream.h"
#include "age/x25519_recipient.h"

namespace tarnel {

namespace {

using age::Header;
using age::Stanza;
using age::Unwrapped;

constexpr std::string_view kBinaryPrefix = "age-encryption.org/";

bool Fail(AgeFailure* failure, AgeStep step, std::string reason) {
  *failure = AgeFailure{step, std::move(reason)};
  return false;
}

bool HeaderMac(const FileKey& fileKey, std::string_view macInput,
               std::array<unsigned char, age::kMacSize>* mac) {
  Key32 key;
  return age::Hkdf(fileKey.data(), fileKey.size(), "", "header", key.data(), key.size()) &&
         age::HmacSha256(key.data(), key.size(), macInput, mac->data());
}

bool PayloadKey(const FileKey& fileKey, std::string_view nonce, Key32* key) {
  return age::Hkdf(fileKey.data(), fileKey.size(), nonce, "payload", key->data(), key->size());
}

// The rest of every encryption once the file key is wrapped: the header and its MAC, the
// payload's nonce and the sealed chunks, armored if asked.
bool Seal(const FileKey& fileKey, const Stanza& stanza, std::string_view plaintext, bool armor,
          std::string* message, AgeFailure* failure) {
  std::string binary = age::WriteHeaderWithoutMac({stanza});
  std::array<unsigned char, age::kMacSize> mac{};
  if (!HeaderMac(fileKey, binary, &mac))
    return Fail(failure, AgeStep::kHeader, "the header's MAC could not be computed");
  binary.append(age::MacLine(mac));
  std::array<char, age::kPayloadNonceSize> nonce{};
  if (!age::RandomBytes(reinterpret_cast<unsigned char*>(nonce.data()), nonce.size()))
    return Fail(failure, AgeStep::kRandom, "no random bytes for the payload's nonce");
  const std::string_view nonceView(nonce.data(), nonce.size());
  binary.reserve(binary.size() + nonce.size() + plaintext.size() +
                 (plaintext.size() / age::kChunkSize + 1) * age::kTagSize);
  binary.append(nonceView);
  Key32 key;
  if (!PayloadKey(fileKey, nonceView, &key) || !age::SealStream(key, plaintext, &binary))
    return Fail(failure, AgeStep::kPayload, "the payload could not be sealed");
  *message = armor ? age::Armor(binary) : std::move(binary);
  return true;
}

bool NewFileKey(FileKey* fileKey, AgeFailure* failure) {
  if (age::RandomBytes(fileKey->data(), fileKey->size())) return true;
  return Fail(failure, AgeStep::kRandom, "no random bytes for the file key");
}

// The binary form of a message, decoded from its armor when it has one. Binary messages start
// with the version line; an empty one is read as binary too (its header is what is missing).
bool Binary(std::string_view message, std::string* decoded, std::string_view* binary,
            AgeFailure* failure) {
  if (message.empty() || message.starts_with(kBinaryPrefix)) {
    *binary = message;
    return true;
  }
  std::string reason;
  if (!age::Dearmor(message, decoded, &reason)) return Fail(failure, AgeStep::kArmor, reason);
  *binary = *decoded;
  return true;
}

using Unwrapper = std::function<Unwrapped(const Stanza&, FileKey*, std::string*)>;

// How a reader words the failure when no stanza gave it the file key.
struct NoMatch {
  AgeStep step;
  std::string reason;
};
using NoMatchWording = std::function<NoMatch(const std::vector<Stanza>&)>;

bool Open(std::string_view message, const Unwrapper& unwrap, const NoMatchWording& noMatch,
          std::string* plaintext, AgeFailure* failure) {
  plaintext->clear();
  std::string decoded;
  std::string_view binary;
  if (!Binary(message, &decoded, &binary, failure)) return false;
  Header header;
  std::string reason;
  if (!age::ParseHeader(binary, &header, &reason)) return Fail(failure, AgeStep::kHeader, reason);
  if (header.stanzas.size() > 1 &&
      std::any_of(header.stanzas.begin(), header.stanzas.end(), age::IsScryptStanza))
    return Fail(failure, AgeStep::kHeader, "a passphrase stanza is not the message's only one");
  FileKey fileKey;
  bool found = false;
  for (const Stanza& stanza : header.stanzas) {
    const Unwrapped result = unwrap(stanza, &fileKey, &reason);
    if (result == Unwrapped::kInvalid) return Fail(failure, AgeStep::kHeader, reason);
    if (result == Unwrapped::kFileKey) {
      found = true;
      break;
    }
  }
  if (!found) {
    NoMatch wording = noMatch(header.stanzas);
    return Fail(failure, wording.step, std::move(wording.reason));
  }
  if (binary.size() - header.payloadStart < age::kPayloadNonceSize)
    return Fail(failure, AgeStep::kHeader, "the payload's nonce is missing");
  std::array<unsigned char, age::kMacSize> mac{};
  if (!HeaderMac(fileKey, header.macInput, &mac))
    return Fail(failure, AgeStep::kHeader, "the header's MAC could not be computed");
  if (CRYPTO_memcmp(mac.data(), header.mac.data(), mac.size()) != 0)
    return Fail(failure, AgeStep::kHeader, "the header's MAC does not match");
  const std::string_view nonce = binary.substr(header.payloadStart, age::kPayloadNonceSize);
  Key32 key;
  if (!PayloadKey(fileKey, nonce, &key))
    return Fail(failure, AgeStep::kPayload, "the payload key could not be derived");
  if (!age::OpenStream(key, binary.substr(header.payloadStart + age::kPayloadNonceSize), plaintext,
                       &reason))
    return Fail(failure, AgeStep::kPayload, reason);
  return true;
}

bool OnlyScrypt(const std::vector<Stanza>& stanzas) {
  return stanzas.size() == 1 && age::IsScryptStanza(stanzas[0]);
}

}  // namespace

AgeIdentity::~AgeIdentity() { ClearString(&secretKey); }

bool GenerateAgeIdentity(AgeIdentity* identity, AgeFailure* failure) {
  Key32 secret;
  if (!age::RandomBytes(secret.data(), secret.size()))
    return Fail(failure, AgeStep::kRandom, "no random bytes for the key");
  age::X25519Point point{};
  if (!age::X25519Public(secret, point.data()))
    return Fail(failure, AgeStep::kKey, "the public key could not be computed");
  ClearString(&identity->secretKey);
  identity->secretKey = age::EncodeSecretKey(secret);
  identity->recipient = age::EncodeRecipient(point);
  return true;
}

bool ParseAgeIdentity(std::string_view secretKey, AgeIdentity* identity, AgeFailure* failure) {
  Key32 secret;
  std::string reason;
  if (!age::DecodeSecretKey(secretKey, &secret, &reason))
    return Fail(failure, AgeStep::kKey, reason);
  age::X25519Point point{};
  if (!age::X25519Public(secret, point.data()))
    return Fail(failure, AgeStep::kKey, "the key is not a usable X25519 key");
  ClearString(&identity->secretKey);
  identity->secretKey = age::EncodeSecretKey(secret);
  identity->recipient = age::EncodeRecipient(point);
  return true;
}

bool EncryptToRecipient(std::string_view plaintext, std::string_view recipient, bool armor,
                        std::string* message, AgeFailure* failure) {
  age::X25519Point point{};
  std::string reason;
  if (!age::DecodeRecipient(recipient, &point, &reason))
    return Fail(failure, AgeStep::kKey, reason);
  FileKey fileKey;
  if (!NewFileKey(&fileKey, failure)) return false;
  Stanza stanza;
  if (!age::WrapX25519(fileKey, point, &stanza, &reason))
    return Fail(failure, AgeStep::kKey, reason);
  return Seal(fileKey, stanza, plaintext, armor, message, failure);
}

bool EncryptWithPassphrase(std::string_view plaintext, std::string_view passphrase, int logN,
                           bool armor, std::string* message, AgeFailure* failure) {
  if (passphrase.empty()) return Fail(failure, AgeStep::kPassphrase, "the passphrase is empty");
  if (logN < 1 || logN > kAgeMaxScryptLogN)
    return Fail(failure, AgeStep::kPassphrase,
                "the scrypt work factor must be from 1 to " + std::to_string(kAgeMaxScryptLogN));
  FileKey fileKey;
  if (!NewFileKey(&fileKey, failure)) return false;
  Stanza stanza;
  std::string reason;
  if (!age::WrapScrypt(fileKey, passphrase, logN, &stanza, &reason))
    return Fail(failure, AgeStep::kPassphrase, reason);
  return Seal(fileKey, stanza, plaintext, armor, message, failure);
}

bool LooksLikeAgeMessage(std::string_view data) {
  return data.starts_with("age-encryption.org/v1\n") || age::StartsArmored(data);
}

bool NeedsPassphrase(std::string_view message) {
  std::string decoded;
  std::string_view binary;
  AgeFailure failure;
  Header header;
  std::string reason;
  return Binary(message, &decoded, &binary, &failure) &&
         age::ParseHeader(binary, &header, &reason) && OnlyScrypt(header.stanzas);
}

bool DecryptWithIdentity(std::string_view message, const AgeIdentity& identity,
                         std::string* plaintext, AgeFailure* failure) {
  plaintext->clear();
  Key32 secret;
  std::string reason;
  if (!age::DecodeSecretKey(identity.secretKey, &secret, &reason))
    return Fail(failure, AgeStep::kKey, reason);
  const Unwrapper unwrap = [&secret](const Stanza& stanza, FileKey* fileKey, std::string* why) {
    return age::UnwrapX25519(stanza, secret, fileKey, why);
  };
  const NoMatchWording noMatch = [](const std::vector<Stanza>& stanzas) {
    if (OnlyScrypt(stanzas))
      return NoMatch{AgeStep::kNoIdentity, "the message needs a passphrase, not a key"};
    return NoMatch{AgeStep::kNoIdentity, "no identity matches: the message is not for this key"};
  };
  return Open(message, unwrap, noMatch, plaintext, failure);
}

bool DecryptWithPassphrase(std::string_view message, std::string_view passphrase,
                           std::string* plaintext, AgeFailure* failure) {
  plaintext->clear();
  const Unwrapper unwrap = [passphrase](const Stanza& stanza, FileKey* fileKey, std::string* why) {
    return age::UnwrapScrypt(stanza, passphrase, kAgeMaxScryptLogN, fileKey, why);
  };
  const NoMatchWording noMatch = [](const std::vector<Stanza>& stanzas) {
    if (OnlyScrypt(stanzas)) return NoMatch{AgeStep::kPassphrase, "the passphrase is wrong"};
    return NoMatch{AgeStep::kNoIdentity, "the message needs a key, not a passphrase"};
  };
  return Open(message, unwrap, noMatch, plaintext, failure);
}

}  // namespace tarnel
