// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

namespace tarnel {

// Standard output is written directly, without a buffer of the C library's: every failure is
// known at the write that met it, and no copy of the data or of put's lines stays behind in a
// buffer that nobody clears.

// Ignores SIGPIPE and SIGXFSZ, so that a write to a pipe without a reader or past the file size
// limit fails with EPIPE or EFBIG, which the caller tells the user of, rather than ending the
// process.
void IgnoreOutputSignals();

// Writes all of `text` to descriptor `fd`; 0, or the system's error number where it could not.
[[nodiscard]] int WriteAll(int fd, std::string_view text);

// Writes `text` to standard output; 0, or the system's error number.
[[nodiscard]] int WriteOut(std::string_view text);

// Closes standard output, where some file systems report a failed write only; 0, or the
// system's error number. A standard output that was never open is no failure here.
[[nodiscard]] int CloseOut();

// Writes "tarnel: ", `text` and a newline to standard error: help for a person that standard
// output has no room for. A failure to write it has nowhere to be told.
void WriteNote(std::string_view text);

}  // namespace tarnel
