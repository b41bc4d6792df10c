// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// A value in double quotes with backslash escapes, as shown in the option parser's error lines:
// \" and \\, control characters and DEL as \a \b \f \n \r \t \v or \xNN, each byte that is not
// part of valid UTF-8 as \xNN, printable non-ASCII characters as themselves and other non-ASCII
// characters as \uNNNN or \UNNNNNNNN (lower-case hex).
std::string QuoteValue(std::string_view value);

// `text` as it may reach a terminal: escaped as in QuoteValue, but without quotes around it and
// with '"' and '\\' left as they are. Text from outside (a service, a library) goes through this
// before it is printed, so that it cannot move the cursor, clear the screen or fake a line.
std::string PrintableText(std::string_view text);

// `text` as one word of a POSIX shell command line: as it is where it holds only letters,
// digits and "-_./:@%+=," (which no shell reads specially there), otherwise in single quotes,
// each "'" written as '\'', so that pasting the line passes exactly `text`.
std::string ShellWord(std::string_view text);

}  // namespace tarnel
