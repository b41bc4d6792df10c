// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "age/header.h"
#include "age/secret.h"

namespace tarnel::age {

// What a stanza told the identity that tried it.
enum class Unwrapped {
  kOtherType,  // a stanza of another kind: skipped
  kNoMatch,    // of this kind, but not for this identity
  kFileKey,    // the file key is unwrapped
  kInvalid,    // of this kind, but malformed: the whole header fails
};

// The ChaCha20-Poly1305 wrapping of the file key under a stanza's key, with a zero nonce; the
// wrapped form is the file key and its tag.
bool WrapFileKey(const Key32& key, const FileKey& fileKey, std::string* body);
// False when the tag does not verify; the caller has checked the body's size.
bool UnwrapFileKey(const Key32& key, const std::string& body, FileKey* fileKey);

}  // namespace tarnel::age
