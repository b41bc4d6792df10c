/*
 * Formats into a stack buffer, and a second time straight into the string only when the text did
 * not fit.
 */
#include "format.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace tarnel {

// NOLINTNEXTLINE(cert-dcl50-cpp): printf-style on purpose; the format attribute checks callers.
std::string Format(const char* format, ...) {
  std::array<char, 256> buffer{};
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up `args`.
  va_copy(again, args);
  const int size = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  std::string out;
  // At most 255 characters fit beside the null; an error leaves `out` empty.
  if (size > 0 && static_cast<size_t>(size) < buffer.size()) {
    out.assign(buffer.data(), static_cast<size_t>(size));
  } else if (size > 0) {
    // One byte more for vsnprintf's null, dropped again below.
    out.resize(static_cast<size_t>(size) + 1);
    (void)std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(size));
  }
  va_end(again);
  return out;
}

}  // namespace tarnel
