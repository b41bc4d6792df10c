// SPDX-License-Identifier: Apache-2.0
#include "age/age.h"

#include <openssl/crypto.h>

namespace tarnel {

namespace {

bool NotBuilt(AgeFailure* failure) {
  *failure = AgeFailure{AgeStep::kHeader, "not built yet"};
  return false;
}

}  // namespace

AgeIdentity::~AgeIdentity() {
  secretKey.resize(secretKey.capacity());
  OPENSSL_cleanse(secretKey.data(), secretKey.size());
}

bool GenerateAgeIdentity(AgeIdentity* /*identity*/, AgeFailure* failure) {
  return NotBuilt(failure);
}
bool ParseAgeIdentity(std::string_view /*secretKey*/, AgeIdentity* /*identity*/,
                      AgeFailure* failure) {
  return NotBuilt(failure);
}
bool EncryptToRecipient(std::string_view /*plaintext*/, std::string_view /*recipient*/,
                        bool /*armor*/, std::string* /*message*/, AgeFailure* failure) {
  return NotBuilt(failure);
}
bool EncryptWithPassphrase(std::string_view /*plaintext*/, std::string_view /*passphrase*/,
                           int /*logN*/, bool /*armor*/, std::string* /*message*/,
                           AgeFailure* failure) {
  return NotBuilt(failure);
}
bool LooksLikeAgeMessage(std::string_view /*data*/) { return false; }
bool NeedsPassphrase(std::string_view /*message*/) { return false; }
bool DecryptWithIdentity(std::string_view /*message*/, const AgeIdentity& /*identity*/,
                         std::string* /*plaintext*/, AgeFailure* failure) {
  return NotBuilt(failure);
}
bool DecryptWithPassphrase(std::string_view /*message*/, std::string_view /*passphrase*/,
                           std::string* /*plaintext*/, AgeFailure* failure) {
  return NotBuilt(failure);
}

}  // namespace tarnel
