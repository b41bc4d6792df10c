// SPDX-License-Identifier: Apache-2.0
#include "text/format.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace tarnel {

// NOLINTNEXTLINE(cert-dcl50-cpp): printf-style on purpose; the format attribute checks callers.
std::string Format(const char* format, ...) {
  std::array<char, 256> buffer{};
  va_list args;
  va_start(args, format);
  const int size = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  // Negative means a formatting error and zero an empty result; both give an empty string.
  if (size <= 0) return {};
  // `size` leaves out the terminator: 255 still fits the buffer, 256 does not.
  if (static_cast<size_t>(size) < buffer.size()) {
    return {buffer.data(), static_cast<size_t>(size)};
  }
  std::string out(static_cast<size_t>(size) + 1, '\0');
  // The first pass used up `args`, so it must be started again.
  va_start(args, format);
  (void)std::vsnprintf(out.data(), out.size(), format, args);
  va_end(args);
  out.resize(static_cast<size_t>(size));
  return out;
}

}  // namespace tarnel
