// SPDX-License-Identifier: Apache-2.0
// The reading of a reply's status line, on the input as the line, against a reading of the same
// rule written apart: the line split at its spaces.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "net/status_line.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/" and a digit, with a dot and a digit or not; three digits; then nothing, or a space and
// any text. No control character anywhere once the line end is gone.
long referenceStatus(std::string_view line) {
  if (line.ends_with("\r\n")) {
    line.remove_suffix(2);
  } else if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  for (const char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return -1;
  }
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return -1;
  const std::string_view version = line.substr(0, first);
  const bool versionOk =
      (version.size() == 6 || (version.size() == 8 && version[6] == '.' && isDigit(version[7]))) &&
      version.starts_with("HTTP/") && isDigit(version[5]);
  if (!versionOk) return -1;
  const std::string_view after = line.substr(first + 1);
  const std::string_view code = after.substr(0, after.find(' '));
  if (code.size() != 3 || !isDigit(code[0]) || !isDigit(code[1]) || !isDigit(code[2])) return -1;
  return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  fuzz::require(tarnel::ReadStatusLine(line) == referenceStatus(line),
                "the status line is read otherwise than the rule says");
  return 0;
}
