// SPDX-License-Identifier: Apache-2.0
// Prints the option tables for the tests of the completions and the manual page, one option a
// line: command, name, kind, default, help line and description, separated by tabs.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "cli/option_table.h"

namespace {

std::string defaultOf(const tarnel::OptionSpec& option) {
  switch (option.kind) {
    case tarnel::OptionKind::Bool:
      return option.defaultValue.boolValue ? "true" : "false";
    case tarnel::OptionKind::Int:
      return std::to_string(option.defaultValue.intValue);
    case tarnel::OptionKind::Text:
      return std::string(option.defaultValue.textValue);
  }
  return "";
}

std::string_view kindOf(tarnel::OptionKind kind) {
  switch (kind) {
    case tarnel::OptionKind::Bool:
      return "bool";
    case tarnel::OptionKind::Int:
      return "int";
    case tarnel::OptionKind::Text:
      return "text";
  }
  return "";
}

template <class Options>
std::string lines(std::string_view command, std::span<const tarnel::OptionRow<Options>> rows) {
  std::string text;
  for (const tarnel::OptionRow<Options>& row : rows) {
    text += std::string(command) + '\t' + std::string(row.option.name) + '\t' +
            std::string(kindOf(row.option.kind)) + '\t' + defaultOf(row.option) + '\t' +
            std::string(row.helpLine) + '\t' + std::string(row.option.description) + '\n';
  }
  return text;
}

}  // namespace

int main() {
  const std::string table =
      lines("put", tarnel::PutOptionRows()) + lines("get", tarnel::GetOptionRows());
  return std::fputs(table.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
