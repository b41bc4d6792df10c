// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// In double quotes with backslash escapes, as the option parser's error lines show a value.
std::string QuoteValue(std::string_view value);

// Escaped as QuoteValue escapes, without the quotes: text from outside goes through this before
// it is printed, so that it cannot move the cursor, clear the screen or fake a line.
std::string PrintableText(std::string_view text);

// One word that dash, bash, zsh, fish and tcsh all read back as `text`, so that a pasted line
// does what it shows, through PrintableText too; a leading "-" is the caller's to guard.
std::string ShellWord(std::string_view text);

}  // namespace tarnel
