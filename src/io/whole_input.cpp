// SPDX-License-Identifier: Apache-2.0
#include "io/whole_input.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <new>
#include <string_view>

namespace tarnel {

namespace {

WholeInput failed(InputOutcome outcome, int error) {
  WholeInput input;
  input.outcome = outcome;
  input.error = error;
  return input;
}

}  // namespace

WholeInput ReadWhole(const ReadSome& readSome, size_t maxSize) {
  WholeInput input;
  std::array<char, size_t{64} * 1024> buffer{};
  try {
    for (;;) {
      int error = 0;
      const long count = readSome(buffer.data(), buffer.size(), &error);
      if (count > 0) {
        const auto size = static_cast<size_t>(count);
        if (size > maxSize - input.data.size()) return failed(InputOutcome::TooLarge, 0);
        input.data.append(buffer.data(), size);
        continue;
      }
      if (count == 0) return input;
      if (error == EINTR) continue;
      return failed(error == EBADF ? InputOutcome::NotOpen : InputOutcome::Failed, error);
    }
  } catch (const std::bad_alloc&) {
    return failed(InputOutcome::Failed, ENOMEM);
  }
}

namespace {

long readStandardInput(char* buffer, size_t size, int* error) {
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
}

}  // namespace

WholeInput ReadStandardInput() { return ReadWhole(readStandardInput); }

WholeInput ReadFirstLine(const ReadSome& readSome, size_t maxSize) {
  WholeInput input;
  std::array<char, 4096> buffer{};
  for (;;) {
    int error = 0;
    const long count = readSome(buffer.data(), buffer.size(), &error);
    if (count < 0 && error == EINTR) continue;
    if (count < 0)
      return failed(error == EBADF ? InputOutcome::NotOpen : InputOutcome::Failed, error);
    if (count == 0) return input;
    const std::string_view chunk(buffer.data(), static_cast<size_t>(count));
    const size_t end = chunk.find('\n');
    const std::string_view kept = chunk.substr(0, end);
    if (kept.size() > maxSize - input.data.size()) return failed(InputOutcome::TooLarge, 0);
    input.data.append(kept);
    if (end != std::string_view::npos) return input;
  }
}

WholeInput ReadStandardInputLine(size_t maxSize) {
  return ReadFirstLine(readStandardInput, maxSize);
}

}  // namespace tarnel
