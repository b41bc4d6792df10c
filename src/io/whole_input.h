// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tarnel {

// As read(2), with the errno value in `*error`, so that a test can script the stream.
using ReadSome = std::function<long(char* buffer, size_t size, int* error)>;

// As much as a reply body may hold: escaped in the request, it takes several times that again.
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

WholeInput ReadWhole(const ReadSome& readSome, size_t maxSize = kMaxInputSize);

// A descriptor set to non-blocking is waited on, not given up.
WholeInput ReadStandardInput();

// The bytes before the first newline, or all of them where there is none; TooLarge where more than
// `maxSize` come before it. What follows the newline is left unread or dropped.
WholeInput ReadFirstLine(const ReadSome& readSome, size_t maxSize);

WholeInput ReadStandardInputLine(size_t maxSize);

}  // namespace tarnel
