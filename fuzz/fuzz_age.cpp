// SPDX-License-Identifier: Apache-2.0
// The age reader (armor, header, recipients, payload) on the input as a message fetched from the
// service, with the fixed identity and passphrase of the public test vectors, so that the
// vectors' messages (the seeds) decrypt and the fuzzer mutates messages that get deep.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "age/age.h"
#include "age/armor.h"
#include "age/header.h"
#include "age/stream.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kSecretKey =
    "AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0";
constexpr std::string_view kPassphrase = "password";

const tarnel::AgeIdentity& Identity() {
  static const tarnel::AgeIdentity identity = [] {
    tarnel::AgeIdentity parsed;
    tarnel::AgeFailure failure;
    fuzz::require(tarnel::ParseAgeIdentity(kSecretKey, &parsed, &failure), "the key is refused");
    // The unmutated round trip, once: what is written to the identity reads back exactly.
    std::string plaintext(70000, '\0');
    for (std::size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<char>(i * 7);
    for (const bool armor : {true, false}) {
      std::string message;
      std::string back;
      fuzz::require(
          tarnel::EncryptToRecipient(plaintext, parsed.recipient, armor, &message, &failure),
          "encryption failed");
      fuzz::require(
          tarnel::DecryptWithIdentity(message, parsed, &back, &failure) && back == plaintext,
          "a message written to the identity does not read back");
    }
    return parsed;
  }();
  return identity;
}

// The binary form of a message that decrypted: the armor's content, or the message itself.
std::string Binary(std::string_view message) {
  std::string binary;
  std::string reason;
  if (tarnel::age::StartsArmored(message)) {
    fuzz::require(tarnel::age::Dearmor(message, &binary, &reason),
                  "a message that decrypted has a broken armor");
    return binary;
  }
  return std::string(message);
}

// What must hold of every message that decrypted: its payload is exactly the nonce and the
// sealed chunks of that plaintext, the same plaintext comes back from the binary form and from
// the binary form armored again, and the reading is the same a second time.
void CheckSuccess(std::string_view message, const std::string& plaintext, bool passphrase) {
  fuzz::require(tarnel::LooksLikeAgeMessage(message), "a message that decrypted is not one");
  fuzz::require(tarnel::NeedsPassphrase(message) == passphrase,
                "the passphrase test disagrees with the reading");
  const std::string binary = Binary(message);
  tarnel::age::Header header;
  std::string reason;
  fuzz::require(tarnel::age::ParseHeader(binary, &header, &reason),
                "the header of a message that decrypted does not parse");
  const std::size_t chunks = plaintext.empty() ? 1
                                               : (plaintext.size() + tarnel::age::kChunkSize - 1) /
                                                     tarnel::age::kChunkSize;
  fuzz::require(binary.size() - header.payloadStart ==
                    tarnel::age::kPayloadNonceSize + plaintext.size() + chunks * 16,
                "the payload's size does not match its plaintext");
  for (const std::string& form : {binary, tarnel::age::Armor(binary)}) {
    std::string again;
    tarnel::AgeFailure failure;
    const bool ok = passphrase ? tarnel::DecryptWithPassphrase(form, kPassphrase, &again, &failure)
                               : tarnel::DecryptWithIdentity(form, Identity(), &again, &failure);
    fuzz::require(ok && again == plaintext, "another form of the message reads otherwise");
  }
}

void CheckFailure(const std::string& plaintext, const tarnel::AgeFailure& failure) {
  fuzz::require(plaintext.empty(), "plaintext released by a failed reading");
  fuzz::require(!failure.reason.empty() && failure.reason.find('\n') == std::string::npos,
                "a failure without a one-line reason");
}

// The passphrase is tried only on the work factors the fuzzer can afford: a message that asks
// for more takes seconds, which is the limit's business, not the reader's.
bool CheapScrypt(std::string_view message) {
  std::string binary(message);
  std::string reason;
  // A broken armor fails before any stanza is read.
  if (tarnel::age::StartsArmored(message) && !tarnel::age::Dearmor(message, &binary, &reason))
    return true;
  const std::size_t at = binary.find("-> scrypt ");
  if (at == std::string::npos) return true;
  const std::string_view line = std::string_view(binary).substr(at, binary.find('\n', at) - at);
  const std::string_view factor = line.substr(line.rfind(' ') + 1);
  return factor.size() == 1 || (factor.size() == 2 && factor < "13");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bytes as chars.
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  static_cast<void>(tarnel::LooksLikeAgeMessage(message));
  static_cast<void>(tarnel::NeedsPassphrase(message));

  std::string plaintext;
  tarnel::AgeFailure failure;
  if (tarnel::DecryptWithIdentity(message, Identity(), &plaintext, &failure)) {
    CheckSuccess(message, plaintext, false);
  } else {
    CheckFailure(plaintext, failure);
  }
  if (CheapScrypt(message)) {
    plaintext.clear();
    if (tarnel::DecryptWithPassphrase(message, kPassphrase, &plaintext, &failure)) {
      CheckSuccess(message, plaintext, true);
    } else {
      CheckFailure(plaintext, failure);
    }
  }
  return 0;
}
