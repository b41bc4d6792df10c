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

// `text` as one word of a command line that dash, bash, zsh, fish and tcsh all read back as
// exactly `text`, history expansion included: as it is where it holds only letters, digits and
// "-_./:@%+=," and does not begin with "=" or "%"; otherwise runs of the other characters in
// single quotes, and each "'", "\\" and "!" outside them after a backslash ("it's" is
// 'it'\''s'). The empty text is ''. A text that begins with "-" is still an option to a command
// that reads one: what stands before the word is the caller's. Every character PrintableText
// escapes is inside the quotes, so the word through PrintableText reads back as PrintableText of
// `text`: still one word on one line, and exactly `text` where nothing needed escaping.
std::string ShellWord(std::string_view text);

}  // namespace tarnel
