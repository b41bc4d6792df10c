// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// The controlling terminal, where passphrases are asked: opened before file writes are forbidden,
// since a prompt writes to it. `fd` is -1 where there is none, with the errno value in `error`.
struct Terminal {
  int fd = -1;
  int error = 0;
};

Terminal OpenTerminal();

// Writes `prompt`, reads one line with echo off and writes the newline the user's Enter did not
// show; the line comes without its end. Returns 0 or the errno value; a line longer than
// `maxSize` or an end of input before the newline is ENOMSG, a Ctrl-C ends the process as ever
// (with the terminal as it was).
[[nodiscard]] int ReadHiddenLine(const Terminal& terminal, std::string_view prompt,
                                 std::string* line, std::size_t maxSize);

}  // namespace tarnel
