// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "options.h"

namespace tarnel {

// The option sets of the two commands, each written once: the commands, the tests and the fuzz
// targets all parse with these tables and read the values by name.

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

std::span<const OptionSpec> PutOptionSpecs();

// The values of a successful parse with PutOptionSpecs.
PutOptions ReadPutOptions(const ParsedOptions& parsed);

// get's one option, -raw.
struct GetOptions {
  bool raw = false;

  bool operator==(const GetOptions&) const = default;
};

std::span<const OptionSpec> GetOptionSpecs();

// The values of a successful parse with GetOptionSpecs.
GetOptions ReadGetOptions(const ParsedOptions& parsed);

}  // namespace tarnel
