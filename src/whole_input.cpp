// SPDX-License-Identifier: Apache-2.0
#include "whole_input.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace tarnel {

WholeInput ReadWhole(const ReadSome& readSome) {
  WholeInput input;
  std::array<char, size_t{64} * 1024> buffer{};
  for (;;) {
    int error = 0;
    const long count = readSome(buffer.data(), buffer.size(), &error);
    if (count > 0) {
      input.data.append(buffer.data(), static_cast<size_t>(count));
      continue;
    }
    if (count == 0) return input;
    if (error == EINTR) continue;
    input.data.clear();
    input.outcome = error == EBADF ? InputOutcome::NotOpen : InputOutcome::Failed;
    input.error = error;
    return input;
  }
}

WholeInput ReadStandardInput() {
  return ReadWhole([](char* buffer, size_t size, int* error) -> long {
    for (;;) {
      const ssize_t count = read(STDIN_FILENO, buffer, size);
      if (count >= 0) return count;
      *error = errno;
      if (*error != EAGAIN && *error != EWOULDBLOCK) return -1;
      // Inherited in non-blocking mode: wait until there is something to read.
      pollfd ready{STDIN_FILENO, POLLIN, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
        *error = errno;
        return -1;
      }
    }
  });
}

}  // namespace tarnel
