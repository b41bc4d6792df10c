// SPDX-License-Identifier: Apache-2.0
#include "command_options.h"

#include <cstddef>

namespace tarnel {

namespace {

// Ties each row of an option table to a named index, so that parsed values, which come back by
// position, can be read into named fields. A command's table goes to the parser, and the result
// goes to the Read function of the same command; with the other table the positions would not
// match.
enum PutIndex : std::size_t { kVerbose, kCreate, kOnce, kWords, kLang, kJson };

// The descriptions are registered with the options and never printed.
constexpr OptionSpec kPutSpecs[] = {
    {"v", OptionKind::Bool, {}, "enable verbose commentary"},
    {"create", OptionKind::Int, {}, "remote creates a rand data value of length n"},
    {"once", OptionKind::Bool, {}, "expire data after it is read once"},
    {"words", OptionKind::Bool, {}, "return word passphrase instead of hex str"},
    {"lang", OptionKind::Text, {}, "use this langauge code"},
    {"json", OptionKind::Bool, {}, "output in json format"},
};
// Rows and enumerators must move together: swapping "once" and "words" in the table alone stops
// the build here, where otherwise -once would set words. A new row needs its own term, as only the
// listed names are compared.
static_assert(kPutSpecs[kVerbose].name == "v" && kPutSpecs[kCreate].name == "create" &&
              kPutSpecs[kOnce].name == "once" && kPutSpecs[kWords].name == "words" &&
              kPutSpecs[kLang].name == "lang" && kPutSpecs[kJson].name == "json");

enum GetIndex : std::size_t { kRaw };

constexpr OptionSpec kGetSpecs[] = {
    {"raw", OptionKind::Bool, {}, "return the raw data as stored remotely"},
};
static_assert(kGetSpecs[kRaw].name == "raw");

}  // namespace

std::span<const OptionSpec> PutOptionSpecs() { return kPutSpecs; }

// Each value is taken from the member that fits its row's kind, such as intValue for Int. The
// assertions compare names only, so a changed kind must be followed here by hand.
PutOptions ReadPutOptions(const ParsedOptions& parsed) {
  PutOptions options;
  options.verbose = parsed.values.at(kVerbose).boolValue;
  options.create = parsed.values.at(kCreate).intValue;
  options.once = parsed.values.at(kOnce).boolValue;
  options.words = parsed.values.at(kWords).boolValue;
  options.lang = parsed.values.at(kLang).textValue;
  options.jsonOut = parsed.values.at(kJson).boolValue;
  return options;
}

std::span<const OptionSpec> GetOptionSpecs() { return kGetSpecs; }

GetOptions ReadGetOptions(const ParsedOptions& parsed) {
  GetOptions options;
  options.raw = parsed.values.at(kRaw).boolValue;
  return options;
}

}  // namespace tarnel
