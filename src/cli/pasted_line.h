// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The words of the line that tarnel get reads from standard input, so that neither the identifier
// nor a key is ever an argument: the line put printed ("tarnel get -key <key> <id>"), or what
// follows "tarnel get" in it. The quoting that ShellWord writes (single quotes, a backslash before
// a character) is undone; any other character stands for itself. False, with the reason, where a
// quote is left open or a backslash ends the line.
bool SplitPastedLine(std::string_view line, std::vector<std::string>* words, std::string* error);

}  // namespace tarnel
