// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

#include "age/secret.h"
#include "age/x25519_recipient.h"

// The printed forms of X25519 keys: "AGE-SECRET-KEY-1..." and "age1...", bech32 of 32 bytes.
namespace tarnel::age {

bool DecodeSecretKey(std::string_view text, Key32* key, std::string* reason);
bool DecodeRecipient(std::string_view text, X25519Point* point, std::string* reason);
std::string EncodeSecretKey(const Key32& key);  // upper case
std::string EncodeRecipient(const X25519Point& point);

}  // namespace tarnel::age
