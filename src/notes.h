// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "options.h"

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

}  // namespace tarnel
