#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// A value in double quotes with backslash escapes, as shown in the option parser's error lines:
// \" and \\, control characters and DEL as \a \b \f \n \r \t \v or \xNN, each byte that is not
// part of valid UTF-8 as \xNN, printable non-ASCII characters as themselves and other non-ASCII
// characters as \uNNNN or \UNNNNNNNN (lower-case hex).
std::string QuoteValue(std::string_view value);

}  // namespace tarnel
