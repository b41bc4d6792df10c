// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <string>

#include "age/header.h"
#include "age/primitives.h"
#include "age/recipient.h"
#include "age/secret.h"

// The X25519 recipient stanza: "-> X25519 <ephemeral share>" and the file key wrapped under a
// key derived from the shared secret, the share and the recipient's public key.
namespace tarnel::age {

using X25519Point = std::array<unsigned char, kX25519Size>;

bool WrapX25519(const FileKey& fileKey, const X25519Point& recipient, Stanza* stanza,
                std::string* reason);
Unwrapped UnwrapX25519(const Stanza& stanza, const Key32& identity, FileKey* fileKey,
                       std::string* reason);

}  // namespace tarnel::age
