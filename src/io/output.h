// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// No stdio buffer: a failure is known at the write that met it, and no copy of the data stays
// behind in a buffer that nobody clears. The writes return 0 or the errno value.

// A write to a closed pipe or past the file size limit then fails with an error to tell of.
void IgnoreOutputSignals();

[[nodiscard]] int WriteAll(int fd, std::string_view text);

[[nodiscard]] int WriteOut(std::string_view text);

// Some file systems report a failed write only here; a standard output never open is no failure.
[[nodiscard]] int CloseOut();

// "tarnel: <text>\n": a note as standard error shows it.
std::string NoteLine(std::string_view text);

// One line after "tarnel: " on standard error; a failure to write it has nowhere to be told.
void WriteNote(std::string_view text);

}  // namespace tarnel
