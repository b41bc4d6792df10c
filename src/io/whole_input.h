// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tarnel {

// Reads up to `size` bytes into `buffer`, as read(2) does: the number of bytes read, 0 at the
// end, or -1 with `*error` set to the errno value.
using ReadSome = std::function<long(char* buffer, size_t size, int* error)>;

// The most data taken from standard input: as much as a reply body may hold, and the request
// that carries it, escaped, can take several times as much memory again.
constexpr size_t kMaxInputSize = size_t{256} << 20;

enum class InputOutcome {
  Read,      // `data` holds every byte up to the end (possibly none)
  NotOpen,   // there is no stream to read: its descriptor is closed
  Failed,    // a read failed, or memory ran out; `error` says why
  TooLarge,  // the stream holds more than the limit; reading stopped there
};

struct WholeInput {
  InputOutcome outcome = InputOutcome::Read;
  std::string data;
  int error = 0;
};

// Reads a stream through `readSome` to its end, byte for byte; interrupted reads are retried.
// Stops at the first byte beyond `maxSize`.
WholeInput ReadWhole(const ReadSome& readSome, size_t maxSize = kMaxInputSize);

// ReadWhole of standard input; a descriptor set to non-blocking is waited on, not given up.
WholeInput ReadStandardInput();

}  // namespace tarnel
