// SPDX-License-Identifier: Apache-2.0
#include "net/status_line.h"

#include <algorithm>

#include "text/text.h"

namespace tarnel {

namespace {

// "1.0", "1.1", "2", "3": a digit, and a dot and a digit after it or nothing.
bool isVersion(std::string_view version) {
  if (version.size() == 1) return IsDigit(version[0]);
  return version.size() == 3 && IsDigit(version[0]) && version[1] == '.' && IsDigit(version[2]);
}

}  // namespace

std::string_view WithoutLineEnd(std::string_view line) {
  // CR LF is tested first, since such a line ends with LF too and would keep its CR. At most one
  // line end is removed.
  if (line.ends_with("\r\n")) {
    line.remove_suffix(2);
  } else if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  return line;
}

long ReadStatusLine(std::string_view line) {
  // The line end goes before the check for control characters, which would otherwise refuse it.
  line = WithoutLineEnd(line);
  if (std::ranges::any_of(line, IsControl)) return -1;
  constexpr std::string_view kPrefix = "HTTP/";
  if (!line.starts_with(kPrefix)) return -1;
  line.remove_prefix(kPrefix.size());
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || !isVersion(line.substr(0, space))) return -1;
  const std::string_view rest = line.substr(space + 1);
  constexpr size_t kDigits = 3;
  // Three characters alone or with a space as the fourth: "200" and "200 OK" pass, "2000" does
  // not.
  if (rest.size() < kDigits || (rest.size() > kDigits && rest[kDigits] != ' ')) return -1;
  long status = 0;
  for (size_t i = 0; i < kDigits; ++i) {
    if (!IsDigit(rest[i])) return -1;
    // "404" builds up as 4, 40, 404. The range is not checked, so "000" gives 0.
    status = status * 10 + (rest[i] - '0');
  }
  return status;
}

}  // namespace tarnel
