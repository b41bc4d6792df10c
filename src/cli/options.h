// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The command-option parser. Both commands share its rules: one or two dashes, "--" ends the
// options, parsing stops at the first argument that is not an option, "name=value" forms,
// boolean words, integer literals with base prefixes, and -h/-help as a help request. It is
// written by hand because its error lines and stopping rules are part of the interface.

enum class OptionKind { Bool, Int, Text };

struct OptionValue {
  bool boolValue = false;
  int32_t intValue = 0;
  std::string textValue;
  bool given = false;  // written on the command line, not the default
};

// The value an option has when it is not given.
struct OptionDefault {
  bool boolValue = false;
  int32_t intValue = 0;
  std::string_view textValue;
};

// One option of a command. The option sets are constant tables, so nothing here owns text.
struct OptionSpec {
  std::string_view name;
  OptionKind kind = OptionKind::Bool;
  OptionDefault defaultValue;
  std::string_view description;  // registered with the option, never printed
  // What a non-boolean option's value is, for a placeholder in its place ("n" for "<n>").
  std::string_view valueName;
};

enum class ParseOutcome { Ok, Help, Error };

struct ParsedOptions {
  ParseOutcome outcome = ParseOutcome::Ok;
  // For ParseOutcome::Error: the one line for standard error, ending in "\n".
  std::string errorLine;
  // One value per option, in the order of the options given; defaults where not given.
  std::vector<OptionValue> values;
  // The arguments after the options, unchanged.
  std::vector<std::string> remaining;
  // Whether "--" ended the options: the remaining arguments were marked as data on purpose.
  bool endedByDoubleDash = false;
};

ParsedOptions ParseOptions(std::span<const OptionSpec> specs, const std::vector<std::string>& args);

// An option as written among arguments: its word, and for a non-boolean option written without
// "=", the word after it, which it would take as its value.
struct WrittenOption {
  std::string word;
  std::optional<std::string> value;
  // The option written so that, read first, it means what was written: its word and value where
  // the parser takes them. Where a non-boolean's value is missing or one the parser would refuse,
  // the option's dashes and name, and a placeholder for the value ("<n>"); a boolean's refused
  // value is left out. Empty for a help request, which has no place among the options.
  std::string meantWord;
  std::optional<std::string> meantValue;
  std::string placeholder;
};

// The options among `words` (arguments the parser took as data) that it would have read as one
// of the options of `specs`, or as a help request, had they come first. For telling the user
// that an option came too late; reading stops at "--", after which everything is data on
// purpose.
std::vector<WrittenOption> OptionsAmong(std::span<const OptionSpec> specs,
                                        std::span<const std::string> words);

// Whether the option `name` of `specs` was written among the options that `parsed` read.
bool OptionGiven(std::span<const OptionSpec> specs, const ParsedOptions& parsed,
                 std::string_view name);

// Whether `word` is a help request (-h, --help, -help=x, ...).
bool IsHelpRequest(std::string_view word);

}  // namespace tarnel
