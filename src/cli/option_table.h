// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/options.h"

namespace tarnel {

// The option sets of the two commands, each written once, as a table: the parser's specs, the
// values read after a parse and the help texts' option lines all come from it; the commands, the
// tests and the fuzz targets parse with it, and tarnel_options_dump prints it for the tests that
// hold the completions and the manual page to it.

// One option of a command whose values are read into an `Options` record.
template <class Options>
struct OptionRow {
  OptionSpec option;  // name, kind, default and the registered description
  // The option's line in the command's help text, without the newline; empty where the help
  // text does not list the option.
  std::string_view helpLine;
  // Where the option's value goes: a member of the kind's type.
  std::variant<bool Options::*, int32_t Options::*, std::string Options::*> target;
};

// put's options, registered in the order -v, -create, -once, -words, -lang, -json.
struct PutOptions {
  bool verbose = false;
  int32_t create = 0;
  bool once = false;
  bool words = false;
  std::string lang;
  bool jsonOut = false;

  bool operator==(const PutOptions&) const = default;
};

std::span<const OptionRow<PutOptions>> PutOptionRows();
std::span<const OptionSpec> PutOptionSpecs();

// The values of a successful parse with PutOptionSpecs.
PutOptions ReadPutOptions(const ParsedOptions& parsed);

// get's one option, -raw.
struct GetOptions {
  bool raw = false;

  bool operator==(const GetOptions&) const = default;
};

std::span<const OptionRow<GetOptions>> GetOptionRows();
std::span<const OptionSpec> GetOptionSpecs();

// The values of a successful parse with GetOptionSpecs.
GetOptions ReadGetOptions(const ParsedOptions& parsed);

// The help text's option lines of each command, in the table's order, each ending in "\n".
std::string PutHelpOptionLines();
std::string GetHelpOptionLines();

}  // namespace tarnel
