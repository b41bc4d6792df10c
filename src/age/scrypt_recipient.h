// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

#include "age/header.h"
#include "age/recipient.h"
#include "age/secret.h"

// The scrypt recipient stanza: "-> scrypt <salt> <log2 of the work factor>" and the file key
// wrapped under the passphrase's scrypt key. It must be the message's only stanza.
namespace tarnel::age {

bool IsScryptStanza(const Stanza& stanza);
bool WrapScrypt(const FileKey& fileKey, std::string_view passphrase, int logN, Stanza* stanza,
                std::string* reason);
// A work factor above maxLogN is refused as invalid, before any work is done.
Unwrapped UnwrapScrypt(const Stanza& stanza, std::string_view passphrase, int maxLogN,
                       FileKey* fileKey, std::string* reason);

}  // namespace tarnel::age
