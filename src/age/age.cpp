// SPDX-License-Identifier: Apache-2.0
#include "age/age.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <utility>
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
// payload's nonce and the sealed chunks, armored if asked, each handed on as it is made.
bool Seal(const FileKey& fileKey, const Stanza& stanza, std::string_view plaintext, bool armor,
          const AgeMessageSink& sink, AgeFailure* failure) {
  std::string header = age::WriteHeaderWithoutMac({stanza});
  std::array<unsigned char, age::kMacSize> mac{};
  if (!HeaderMac(fileKey, header, &mac))
    return Fail(failure, AgeStep::kHeader, "the header's MAC could not be computed");
  header.append(age::MacLine(mac));
  std::array<char, age::kPayloadNonceSize> nonce{};
  if (!age::RandomBytes(reinterpret_cast<unsigned char*>(nonce.data()), nonce.size()))
    return Fail(failure, AgeStep::kRandom, "no random bytes for the payload's nonce");
  const std::string_view nonceView(nonce.data(), nonce.size());
  header.append(nonceView);
  Key32 key;
  if (!PayloadKey(fileKey, nonceView, &key))
    return Fail(failure, AgeStep::kPayload, "the payload could not be sealed");
  std::optional<age::ArmorWriter> armorer;
  if (armor) armorer.emplace(sink);
  const AgeMessageSink binary =
      armor ? AgeMessageSink([&armorer](std::string_view piece) { armorer->Add(piece); }) : sink;
  binary(header);
  if (!age::SealStream(key, plaintext, binary))
    return Fail(failure, AgeStep::kPayload, "the payload could not be sealed");
  if (armorer) armorer->Finish();
  return true;
}

// Collects a message's pieces in *message, sized once.
bool Collect(std::size_t plaintextSize, bool armor, std::string* message,
             const std::function<bool(const AgeMessageSink&)>& encrypt) {
  message->clear();
  message->reserve(AgeMessageSizeBound(plaintextSize, armor));
  if (encrypt([message](std::string_view piece) { message->append(piece); })) return true;
  message->clear();
  return false;
}

bool NewFileKey(FileKey* fileKey, AgeFailure* failure) {
  if (age::RandomBytes(fileKey->data(), fileKey->size())) return true;
  return Fail(failure, AgeStep::kRandom, "no random bytes for the file key");
}

// Binary messages start with the version line; an empty one is read as binary too (its header is
// what is missing).
bool IsBinary(std::string_view message) {
  return message.empty() || message.starts_with(kBinaryPrefix);
}

// The first bytes of an armored message's binary form, decoded only as far as its header goes.
bool HeaderBytes(std::string_view message, std::string* binary) {
  age::ArmorReader reader(message);
  age::HeaderEndSearch search;
  std::string reason;
  while (true) {
    std::array<unsigned char, age::ArmorReader::kLineBytes> line{};
    std::size_t size = 0;
    const age::ArmorReader::Step step = reader.Next(line.data(), &size, &reason);
    if (step == age::ArmorReader::Step::kFault) return false;
    if (step == age::ArmorReader::Step::kEnd) return true;
    binary->append(reinterpret_cast<const char*>(line.data()), size);
    if (age::FindHeaderEnd(*binary, &search) != std::string_view::npos) return true;
  }
}

using Unwrapper = std::function<Unwrapped(const Stanza&, FileKey*, std::string*)>;

// How a reader words the failure when no stanza gave it the file key.
struct NoMatch {
  AgeStep step;
  std::string reason;
};
using NoMatchWording = std::function<NoMatch(const std::vector<Stanza>&)>;

// Decrypts *message in place; on failure it is cleared, so that no plaintext of a chunk that
// verified stays behind.
bool Open(std::string* message, const Unwrapper& unwrap, const NoMatchWording& noMatch,
          AgeFailure* failure) {
  const auto fail = [message, failure](AgeStep step, std::string reason) {
    ClearString(message);
    return Fail(failure, step, std::move(reason));
  };
  std::string reason;
  if (!IsBinary(*message) && !age::DearmorInPlace(message, &reason))
    return fail(AgeStep::kArmor, reason);
  const std::string_view binary = *message;
  Header header;
  if (!age::ParseHeader(binary, &header, &reason)) return fail(AgeStep::kHeader, reason);
  if (header.stanzas.size() > 1 &&
      std::any_of(header.stanzas.begin(), header.stanzas.end(), age::IsScryptStanza))
    return fail(AgeStep::kHeader, "a passphrase stanza is not the message's only one");
  FileKey fileKey;
  bool found = false;
  for (const Stanza& stanza : header.stanzas) {
    const Unwrapped result = unwrap(stanza, &fileKey, &reason);
    if (result == Unwrapped::kInvalid) return fail(AgeStep::kHeader, reason);
    if (result == Unwrapped::kFileKey) {
      found = true;
      break;
    }
  }
  if (!found) {
    NoMatch wording = noMatch(header.stanzas);
    return fail(wording.step, std::move(wording.reason));
  }
  if (binary.size() - header.payloadStart < age::kPayloadNonceSize)
    return fail(AgeStep::kHeader, "the payload's nonce is missing");
  std::array<unsigned char, age::kMacSize> mac{};
  if (!HeaderMac(fileKey, header.macInput, &mac))
    return fail(AgeStep::kHeader, "the header's MAC could not be computed");
  if (CRYPTO_memcmp(mac.data(), header.mac.data(), mac.size()) != 0)
    return fail(AgeStep::kHeader, "the header's MAC does not match");
  const std::string_view nonce = binary.substr(header.payloadStart, age::kPayloadNonceSize);
  Key32 key;
  if (!PayloadKey(fileKey, nonce, &key))
    return fail(AgeStep::kPayload, "the payload key could not be derived");
  // The header and the nonce are read: from here on the plaintext is written over them.
  if (!age::OpenStreamInPlace(key, message, header.payloadStart + age::kPayloadNonceSize, &reason))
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

std::size_t AgeMessageSizeBound(std::size_t plaintextSize, bool armor) {
  // A header of one stanza takes under 200 bytes.
  constexpr std::size_t kHeaderBound = 512;
  const std::size_t binary = kHeaderBound + age::kPayloadNonceSize + age::SealedSize(plaintextSize);
  if (!armor) return binary;
  constexpr std::size_t kArmorLines = 35 + 33;  // the BEGIN and END lines with their LFs
  return kArmorLines + (binary / age::ArmorReader::kLineBytes + 1) * 65;
}

bool EncryptToRecipient(std::string_view plaintext, std::string_view recipient, bool armor,
                        const AgeMessageSink& sink, AgeFailure* failure) {
  age::X25519Point point{};
  std::string reason;
  if (!age::DecodeRecipient(recipient, &point, &reason))
    return Fail(failure, AgeStep::kKey, reason);
  FileKey fileKey;
  if (!NewFileKey(&fileKey, failure)) return false;
  Stanza stanza;
  if (!age::WrapX25519(fileKey, point, &stanza, &reason))
    return Fail(failure, AgeStep::kKey, reason);
  return Seal(fileKey, stanza, plaintext, armor, sink, failure);
}

bool EncryptToRecipient(std::string_view plaintext, std::string_view recipient, bool armor,
                        std::string* message, AgeFailure* failure) {
  return Collect(plaintext.size(), armor, message, [&](const AgeMessageSink& sink) {
    return EncryptToRecipient(plaintext, recipient, armor, sink, failure);
  });
}

bool EncryptWithPassphrase(std::string_view plaintext, std::string_view passphrase, int logN,
                           bool armor, const AgeMessageSink& sink, AgeFailure* failure) {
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
  return Seal(fileKey, stanza, plaintext, armor, sink, failure);
}

bool EncryptWithPassphrase(std::string_view plaintext, std::string_view passphrase, int logN,
                           bool armor, std::string* message, AgeFailure* failure) {
  return Collect(plaintext.size(), armor, message, [&](const AgeMessageSink& sink) {
    return EncryptWithPassphrase(plaintext, passphrase, logN, armor, sink, failure);
  });
}

bool LooksLikeAgeMessage(std::string_view data) {
  return data.starts_with("age-encryption.org/v1\n") || age::StartsArmored(data);
}

bool NeedsPassphrase(std::string_view message) {
  std::string decoded;
  if (!IsBinary(message)) {
    if (!HeaderBytes(message, &decoded)) return false;
    message = decoded;
  }
  Header header;
  std::string reason;
  return age::ParseHeader(message, &header, &reason) && OnlyScrypt(header.stanzas);
}

bool DecryptWithIdentity(std::string* message, const AgeIdentity& identity, AgeFailure* failure) {
  Key32 secret;
  std::string reason;
  if (!age::DecodeSecretKey(identity.secretKey, &secret, &reason)) {
    ClearString(message);
    return Fail(failure, AgeStep::kKey, reason);
  }
  const Unwrapper unwrap = [&secret](const Stanza& stanza, FileKey* fileKey, std::string* why) {
    return age::UnwrapX25519(stanza, secret, fileKey, why);
  };
  const NoMatchWording noMatch = [](const std::vector<Stanza>& stanzas) {
    if (OnlyScrypt(stanzas))
      return NoMatch{AgeStep::kNoIdentity, "the message needs a passphrase, not a key"};
    return NoMatch{AgeStep::kNoIdentity, "no identity matches: the message is not for this key"};
  };
  return Open(message, unwrap, noMatch, failure);
}

bool DecryptWithPassphrase(std::string* message, std::string_view passphrase, AgeFailure* failure) {
  const Unwrapper unwrap = [passphrase](const Stanza& stanza, FileKey* fileKey, std::string* why) {
    return age::UnwrapScrypt(stanza, passphrase, kAgeMaxScryptLogN, fileKey, why);
  };
  const NoMatchWording noMatch = [](const std::vector<Stanza>& stanzas) {
    if (OnlyScrypt(stanzas)) return NoMatch{AgeStep::kPassphrase, "the passphrase is wrong"};
    return NoMatch{AgeStep::kNoIdentity, "the message needs a key, not a passphrase"};
  };
  return Open(message, unwrap, noMatch, failure);
}

bool DecryptWithIdentity(std::string_view message, const AgeIdentity& identity,
                         std::string* plaintext, AgeFailure* failure) {
  plaintext->assign(message);
  return DecryptWithIdentity(plaintext, identity, failure);
}

bool DecryptWithPassphrase(std::string_view message, std::string_view passphrase,
                           std::string* plaintext, AgeFailure* failure) {
  plaintext->assign(message);
  return DecryptWithPassphrase(plaintext, passphrase, failure);
}

}  // namespace tarnel
