// SPDX-License-Identifier: Apache-2.0
#include "cli/option_table.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tarnel {

namespace {

// put's help text leaves -lang out; the descriptions are never printed.
constexpr OptionRow<PutOptions> kPutRows[] = {
    {{"v", OptionKind::Bool, {}, "enable verbose commentary", ""},
     "  -v             verbose commentary",
     &PutOptions::verbose},
    {{"create", OptionKind::Int, {}, "remote creates a rand data value of length n", "n"},
     "  -create <n>    generate a new secret of length n (0 < n <= 100)",
     &PutOptions::create},
    {{"once", OptionKind::Bool, {}, "expire data after it is read once", ""},
     "  -once          expire the data immediately after first access",
     &PutOptions::once},
    {{"words", OptionKind::Bool, {}, "return word passphrase instead of hex str", ""},
     "  -words         return a word passphrase link rather than hex string",
     &PutOptions::words},
    {{"lang", OptionKind::Text, {}, "use this langauge code", "language"}, "", &PutOptions::lang},
    {{"json", OptionKind::Bool, {}, "output in json format", ""},
     "  -json          output in json format",
     &PutOptions::jsonOut},
    {{"encrypt", OptionKind::Bool, {}, "encrypt end to end to a new key", ""},
     "  -encrypt       encrypt end to end: the service stores only what it cannot read",
     &PutOptions::encrypt},
    {{"passphrase", OptionKind::Bool, {}, "encrypt with a passphrase instead of a key", ""},
     "  -passphrase    with -encrypt: a passphrase asked on the terminal, not a key",
     &PutOptions::passphrase},
};

// A row's position is its identity: specsOf, ParseOptions and readOptions all pair entries by
// index, and the help text prints in this order. A new row needs no other change here as long as
// its kind fits its member.
constexpr OptionRow<GetOptions> kGetRows[] = {
    {{"raw", OptionKind::Bool, {}, "return the raw data as stored remotely", ""},
     "  -raw        get the raw data from the backend",
     &GetOptions::raw},
    {{"key", OptionKind::Text, {}, "decrypt with this key", "key"},
     "  -key <key>  decrypt with the key that put -encrypt printed (not with -raw)",
     &GetOptions::key},
    {{"passphrase", OptionKind::Bool, {}, "decrypt with a passphrase", ""},
     "  -passphrase decrypt with a passphrase asked on the terminal (not with -raw)",
     &GetOptions::passphrase},
};

// The variant's alternatives are in the order of OptionKind's values.
template <class Options, std::size_t N>
constexpr bool kindsMatchTargets(const OptionRow<Options> (&rows)[N]) {
  return std::ranges::all_of(rows, [](const OptionRow<Options>& row) {
    // For "create" the kind is Int, value 1, and an int32_t member is alternative 1 of the
    // variant, so the row passes.
    return row.target.index() == static_cast<std::size_t>(row.option.kind);
  });
}
// kindsMatchTargets compares bare numbers, so the numbering of OptionKind is pinned here;
// reordering the enum stops the build.
static_assert(static_cast<std::size_t>(OptionKind::Bool) == 0 &&
              static_cast<std::size_t>(OptionKind::Int) == 1 &&
              static_cast<std::size_t>(OptionKind::Text) == 2);
// A Text row aimed at a bool member would otherwise compile, and readOptions would copy a
// boolValue that the parser never sets for that kind.
static_assert(kindsMatchTargets(kPutRows) && kindsMatchTargets(kGetRows));

// The parser takes a contiguous span of OptionSpec, so the option column is copied out of the rows
// at compile time. Spec i comes from row i.
template <class Options, std::size_t N>
constexpr std::array<OptionSpec, N> specsOf(const OptionRow<Options> (&rows)[N]) {
  std::array<OptionSpec, N> specs{};
  for (std::size_t i = 0; i < N; ++i) specs[i] = rows[i].option;
  return specs;
}

// Static storage, since PutOptionSpecs hands out a span over it that outlives the call.
constexpr auto kPutSpecs = specsOf(kPutRows);
constexpr auto kGetSpecs = specsOf(kGetRows);

// GCC's -Warray-bounds has taken an alternative for a record without such a member as a write
// past the record, on a path no row takes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
template <class Options>
struct Assign {
  // Both pointers are borrowed for the length of one std::visit; the type of the member pointer
  // picks the overload, and with it the field of OptionValue that is read.
  Options* options;
  const OptionValue* value;
  void operator()(bool Options::*member) const { options->*member = value->boolValue; }
  void operator()(int32_t Options::*member) const { options->*member = value->intValue; }
  void operator()(std::string Options::*member) const { options->*member = value->textValue; }
};

// `parsed` must come from ParseOptions with the specs of the same table. With get's three values
// and put's eight rows, at(3) throws std::out_of_range; the other way round nothing throws and
// values land in the wrong members.
template <class Options>
Options readOptions(std::span<const OptionRow<Options>> rows, const ParsedOptions& parsed) {
  Options options;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Options not written are assigned too, so the default that counts is the spec's defaultValue,
    // not the initializer in the struct.
    std::visit(Assign<Options>{&options, &parsed.values.at(i)}, rows[i].target);
  }
  return options;
}
#pragma GCC diagnostic pop

template <class Options>
std::string helpOptionLines(std::span<const OptionRow<Options>> rows) {
  std::string lines;
  for (const OptionRow<Options>& row : rows) {
    // Without this, the row for "lang" would put a blank line in the help text.
    if (row.helpLine.empty()) continue;
    lines += row.helpLine;
    lines += '\n';
  }
  return lines;
}

}  // namespace

std::span<const OptionRow<PutOptions>> PutOptionRows() { return kPutRows; }

std::span<const OptionSpec> PutOptionSpecs() { return kPutSpecs; }

// Also works on a Help or Error result, because ParseOptions fills in the values before it looks
// at an argument.
PutOptions ReadPutOptions(const ParsedOptions& parsed) {
  return readOptions(PutOptionRows(), parsed);
}

std::span<const OptionRow<GetOptions>> GetOptionRows() { return kGetRows; }

std::span<const OptionSpec> GetOptionSpecs() { return kGetSpecs; }

GetOptions ReadGetOptions(const ParsedOptions& parsed) {
  return readOptions(GetOptionRows(), parsed);
}

std::string PutHelpOptionLines() { return helpOptionLines(PutOptionRows()); }

std::string GetHelpOptionLines() { return helpOptionLines(GetOptionRows()); }

}  // namespace tarnel
