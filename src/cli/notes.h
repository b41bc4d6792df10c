// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace tarnel {

// A note adds to standard output and the exit status, which are fixed, and changes neither; each
// is the text of one line, without the "tarnel: " and the newline.

// Options written after put's data went with it, or with -create were left out with it.
std::string PutLateOptionsNote(std::span<const WrittenOption> late, bool create);

std::string GetLateOptionsNote(std::span<const WrittenOption> late);

std::string GetOutputFailedNote(std::string_view reason);

// "tarnel get" and "curl" lines, each word quoted where a shell would read it otherwise, so that
// they paste as printed.
std::string PastableLines(std::string_view id, std::string_view url);

// `getLine` is the line that fetches the data, which was not printed.
std::string PutOutputFailedNote(std::string_view reason, std::string_view getLine);

// "tarnel get <id>", the first of PastableLines without its newline.
std::string GetCommandLine(std::string_view id);

std::string OutputFailedNote(std::string_view reason);

// Empty where there is nothing to add.
std::string GetStatusNote(long status, std::string_view identifier);

// `after` are the arguments after `word`: where `word` is an option, they show the command meant.
std::string NotACommandNote(std::string_view word, std::span<const std::string_view> after = {});

// After "flag provided but not defined" for `word` (its dashes and name) given to `command`:
// the other command's option, or the one option it is mistyped from; empty where neither.
std::string UndefinedOptionNote(std::string_view command, std::string_view word);

// After the usage text printed for a help word (help, -h, --help).
std::string TopLevelHelpNote();

// The longest secret that the service generates with -create, as put's help text states.
constexpr int32_t kMaxCreateLength = 100;

std::string NoDataNote();

// For a length of 0 or less with no data, or more than the service generates.
std::string CreateLengthNote(int32_t length);

// Data given as arguments is stored with U+FFFD from byte `offset` on.
std::string NotUtf8DataNote(std::size_t offset);

// The reason for the ERROR line, since standard input would not be stored as it is.
std::string NotUtf8InputReason(std::size_t offset);

// Standard input's data that takes `escapedSize` bytes in the request, more than `limit`.
std::string EscapedInputTooLargeReason(std::size_t escapedSize, std::size_t limit);

std::string UnknownLanguageNote(std::string_view lang);

std::string LanguageWithoutWordsNote();

// A pasted "tarnel get tarnel get <id>" names the identifier.
std::string GetIdentifierCountNote(std::span<const std::string> remaining);

// After a failed get of the empty identifier.
std::string EmptyIdentifierNote();

// After the service's 400 for put's empty data.
std::string EmptyDataNote();

// Letters, digits, "-" and "_" only, as the service's identifiers are: joined into the path as
// they are, they leave it the data path.
bool IsPlainIdentifier(std::string_view identifier);

// After a 405 or 501, which say that the request went somewhere other than the service; empty
// for the other statuses.
std::string NotTheServiceNote(long status);

}  // namespace tarnel
