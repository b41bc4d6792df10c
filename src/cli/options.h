// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Our own parser, since its error lines and where it stops are part of the interface.

enum class OptionKind { Bool, Int, Text };

struct OptionValue {
  bool boolValue = false;
  int32_t intValue = 0;
  std::string textValue;
  bool given = false;  // written on the command line, not the default
};

struct OptionDefault {
  bool boolValue = false;
  int32_t intValue = 0;
  std::string_view textValue;
};

// Views only: the option sets are constant tables.
struct OptionSpec {
  std::string_view name;
  OptionKind kind = OptionKind::Bool;
  OptionDefault defaultValue;
  std::string_view description;  // registered with the option, never printed
  std::string_view valueName;    // "n" for the placeholder "<n>"
};

enum class ParseOutcome { Ok, Help, Error };

struct ParsedOptions {
  ParseOutcome outcome = ParseOutcome::Ok;
  std::string errorLine;            // for Error: one line, ending in "\n"
  std::vector<OptionValue> values;  // one per option, in the table's order
  std::vector<std::string> remaining;
  bool endedByDoubleDash = false;  // the remaining arguments are data on purpose
  std::string undefinedWord;       // for an option the command lacks: its dashes and name
};

ParsedOptions ParseOptions(std::span<const OptionSpec> specs, const std::vector<std::string>& args);

struct WrittenOption {
  std::string word;
  std::optional<std::string> value;  // the next word, which a non-boolean without "=" takes
  // How to write it first: a missing or refused value gives way to a placeholder ("<n>"), or for
  // a boolean to nothing; a help request, which has no place among the options, has no meantWord.
  std::string meantWord;
  std::optional<std::string> meantValue;
  std::string placeholder;
};

// The options among `words`, which the parser took as data, for telling the user that they came
// too late; everything after "--" is data on purpose.
std::vector<WrittenOption> OptionsAmong(std::span<const OptionSpec> specs,
                                        std::span<const std::string> words);

bool OptionGiven(std::span<const OptionSpec> specs, const ParsedOptions& parsed,
                 std::string_view name);

// -h, --help, -help=x, ...
bool IsHelpRequest(std::string_view word);

// The option of `specs` that `word` names (-once, --lang=de), or none; `hasValue` for "=".
struct NamedOption {
  const OptionSpec* option = nullptr;
  bool hasValue = false;
};
NamedOption OptionNamedBy(std::span<const OptionSpec> specs, std::string_view word);

// The name of `specs` (or the help name "help") that `name` is mistyped from: the same but for
// letter case, or one or two letters apart, some of it kept; empty where none or several are.
std::string_view NearestOptionName(std::span<const OptionSpec> specs, std::string_view name);

}  // namespace tarnel
