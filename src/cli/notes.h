// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace tarnel {

// The notes for standard error, where tarnel knows that something went other than the user
// meant. Standard output and the exit status are fixed; a note adds to them and changes
// neither. Each is the text of one line, without the "tarnel: " before it and the newline.

// Options written after put's data : they went with the
// data, or with -create were left out with it, and the data was stored without them.
// `late` as OptionsAmong gives them.
std::string PutLateOptionsNote(std::span<const WrittenOption> late, bool create);

// Options written after get's identifier: taken as a second identifier.
std::string GetLateOptionsNote(std::span<const WrittenOption> late);

// Standard output failed with `reason` after get fetched the data.
std::string GetOutputFailedNote(std::string_view reason);

// put's two lines to paste: "tarnel get" with the identifier and "curl" with the link, each
// quoted where a shell would read it otherwise, and marked as the operand where it begins with
// "-".
std::string PastableLines(std::string_view id, std::string_view url);

// Standard output failed with `reason` after put stored the data under `id`.
std::string PutOutputFailedNote(std::string_view reason, std::string_view id);

// Standard output failed with `reason` where nothing was at stake but the text itself.
std::string OutputFailedNote(std::string_view reason);

// What an unexpected status of get's exchange means, for `identifier` as the user gave it; empty
// where there is nothing to add.
std::string GetStatusNote(long status, std::string_view identifier);

// ---- The command word ----

// The command that a first argument which is none was meant as: "put" or "get" for one of them
// in other letter cases, with dashes before it, or one letter off (left out, added, changed or
// two swapped) from only one of them; "--version" for "version" in any case and with any dashes
// or "=" value, and for "-V"; empty where nothing is close.
std::string_view MeantCommand(std::string_view word);

// A first argument that is no command: `word`, the commands, and what it was meant as, if
// anything.
std::string NotACommandNote(std::string_view word);

// After the usage text printed for a help word (help, -h, --help).
std::string TopLevelHelpNote();

// ---- put ----

// The longest secret that the service generates with -create, as put's help text states.
constexpr int32_t kMaxCreateLength = 100;

// put without data: how to give it.
std::string NoDataNote();

// -create with a length the service does not generate: 0 or less, given with no data, or more
// than kMaxCreateLength, which the service refused.
std::string CreateLengthNote(int32_t length);

// The data given as arguments, not UTF-8 text from byte `offset` on: what was stored differs.
std::string NotUtf8DataNote(std::size_t offset);

// The reason in the ERROR line for standard input that is not UTF-8 text from byte `offset` on,
// and what to do instead.
std::string NotUtf8InputReason(std::size_t offset);

// -lang given with `lang`, which is none of the service's codes.
std::string UnknownLanguageNote(std::string_view lang);

// -lang given without -words.
std::string LanguageWithoutWordsNote();

// ---- get ----

// get given `remaining` (two or more words, none of them an option written late) where one
// identifier belongs; a pasted "tarnel get tarnel get <id>" names the identifier.
std::string GetIdentifierCountNote(std::span<const std::string> remaining);

// After a failed get of the empty identifier.
std::string EmptyIdentifierNote();

}  // namespace tarnel
