// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

#include "age/age.h"

namespace tarnel {

// The texts of end-to-end encryption: the lines put -encrypt prints, the notes (each one line
// without the "tarnel: " and the newline) and the reasons of the ERROR lines.

// "tarnel get -key <key> <id>", quoted as the line of PastableLines is.
std::string KeyGetLine(std::string_view key, std::string_view id);
std::string PassphraseGetLine(std::string_view id);

// The get line, then how to read the data without tarnel: curl and the age tool, for bash and
// zsh (the key goes to age through a pipe of the shell's own, not as an argument).
std::string KeyLines(std::string_view id, std::string_view url, std::string_view key);
std::string PassphraseLines(std::string_view id, std::string_view url);

std::string EncryptWithCreateNote();
std::string PassphraseWithoutEncryptNote();
std::string RawWithDecryptionNote(bool key);

// After an age message printed as it was stored, without -key or -passphrase.
std::string EncryptedDataNote(bool passphrase);

// What failed, for "Failed to decrypt the data: %s" and "Failed to read the key: %s".
std::string AgeFailureReason(const AgeFailure& failure);

std::string NotAgeMessageReason();

// Data encrypted to a key, fetched with -passphrase only.
std::string NeedsKeyReason();

// Why no passphrase could be read from the terminal, from the errno value.
std::string PassphraseReadReason(int error);

constexpr std::size_t kMaxPassphraseSize = 1024;

}  // namespace tarnel
