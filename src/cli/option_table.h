// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/options.h"

namespace tarnel {

// Each command's options written once, as a table, so that the parser's specs, the values read
// and the help lines cannot drift apart; tarnel_options_dump prints it for the tests of the
// completions and the manual page.
template <class Options>
struct OptionRow {
  OptionSpec option;
  std::string_view helpLine;  // without the newline; empty where the help text leaves it out
  std::variant<bool Options::*, int32_t Options::*, std::string Options::*> target;
};

struct PutOptions {
  bool verbose = false;
  int32_t create = 0;
  bool once = false;
  bool words = false;
  std::string lang;
  bool jsonOut = false;
  bool encrypt = false;
  bool passphrase = false;

  bool operator==(const PutOptions&) const = default;
};

std::span<const OptionRow<PutOptions>> PutOptionRows();
std::span<const OptionSpec> PutOptionSpecs();

PutOptions ReadPutOptions(const ParsedOptions& parsed);

struct GetOptions {
  bool raw = false;
  std::string key;
  bool passphrase = false;

  bool operator==(const GetOptions&) const = default;
};

std::span<const OptionRow<GetOptions>> GetOptionRows();
std::span<const OptionSpec> GetOptionSpecs();

GetOptions ReadGetOptions(const ParsedOptions& parsed);

// In the table's order, each ending in "\n".
std::string PutHelpOptionLines();
std::string GetHelpOptionLines();

}  // namespace tarnel
