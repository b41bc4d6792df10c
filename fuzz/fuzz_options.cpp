// SPDX-License-Identifier: Apache-2.0
// The command-option parser on argument lists made from the input, split on NUL bytes, with the
// option sets of both commands.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"
#include "cli/options.h"
#include "fuzz_support.h"

namespace {

using tarnel::OptionSpec;
using tarnel::ParsedOptions;
using tarnel::ParseOutcome;

bool isOption(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }

std::size_t countNewlines(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

void checkOutcome(std::span<const OptionSpec> specs, const std::vector<std::string>& args,
                  const ParsedOptions& parsed) {
  switch (parsed.outcome) {
    case ParseOutcome::Ok: {
      fuzz::require(parsed.errorLine.empty(), "Ok with an error line");
      fuzz::require(parsed.values.size() == specs.size(), "Ok: one value per option");
      fuzz::require(parsed.remaining.size() <= args.size(), "Ok: remaining longer than the input");
      const std::size_t start = args.size() - parsed.remaining.size();
      for (std::size_t i = 0; i < parsed.remaining.size(); ++i) {
        fuzz::require(parsed.remaining[i] == args[start + i], "Ok: remaining is not a suffix");
      }
      // Reading stopped at a non-option, or right after a "--" (which ended the options or was
      // the value of a text option).
      if (!parsed.remaining.empty() && isOption(parsed.remaining[0])) {
        fuzz::require(start > 0 && args[start - 1] == "--", "Ok: stopped at an option");
      }
      if (!args.empty() && !isOption(args[0])) {
        fuzz::require(parsed.remaining == args, "Ok: a first non-option did not stop the parse");
      }
      return;
    }
    case ParseOutcome::Help:
      fuzz::require(parsed.errorLine.empty(), "Help with an error line");
      fuzz::require(parsed.remaining.empty(), "Help with remaining arguments");
      return;
    case ParseOutcome::Error: {
      const std::string& line = parsed.errorLine;
      fuzz::require(line.ends_with('\n'), "Error: line does not end in a newline");
      // Names and whole arguments are echoed as they are, so a newline inside an argument shows
      // up; values are quoted and never do. No other newline may appear.
      std::size_t argNewlines = 0;
      for (const std::string& arg : args) argNewlines += countNewlines(arg);
      fuzz::require(countNewlines(line) <= 1 + argNewlines, "Error: more than one line");
      if (argNewlines == 0) fuzz::require(countNewlines(line) == 1, "Error: more than one line");
      fuzz::require(parsed.remaining.empty(), "Error with remaining arguments");
      const std::string_view body(line.data(), line.size() - 1);
      const bool known =
          body.starts_with("flag provided but not defined: -") ||
          body.starts_with("bad flag syntax: ") || body.starts_with("flag needs an argument: -") ||
          body.starts_with("invalid value ") || body.starts_with("invalid boolean value ");
      fuzz::require(known, "Error: unknown error line");
      if (body.starts_with("invalid value ")) {
        fuzz::require(body.ends_with(": parse error") || body.ends_with(": value out of range"),
                      "Error: invalid value without a reason");
      }
      if (body.starts_with("invalid boolean value ")) {
        fuzz::require(body.ends_with(": parse error"), "Error: invalid boolean without a reason");
      }
      return;
    }
  }
  fuzz::require(false, "outcome out of range");
}

// A reference reading of the plain forms of an integer value: an optional sign, then decimal
// digits without a leading zero, or 0x and hex digits. nullopt for any other form; otherwise the
// value, or a value outside the 32-bit range when it does not fit.
struct PlainInt {
  bool inRange = false;
  int32_t value = 0;
};

std::optional<PlainInt> readPlainInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.empty() || s[0] == '0') {
    return std::nullopt;
  }
  long long magnitude = 0;  // stops growing once out of range
  for (const char c : s) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (magnitude <= (1LL << 32)) magnitude = magnitude * base + digit;
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return PlainInt{};
  return PlainInt{true, static_cast<int32_t>(value)};
}

void checkIntValue(const std::string& value) {
  const std::optional<PlainInt> want = readPlainInt(value);
  if (!want) return;
  const ParsedOptions parsed = tarnel::ParseOptions(tarnel::PutOptionSpecs(), {"-create", value});
  if (want->inRange) {
    fuzz::require(parsed.outcome == ParseOutcome::Ok, "int: a plain number was rejected");
    fuzz::require(parsed.values[1].intValue == want->value, "int: wrong value");
  } else {
    fuzz::require(parsed.outcome == ParseOutcome::Error &&
                      parsed.errorLine.ends_with(": value out of range\n"),
                  "int: a plain number out of range was not reported so");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t pos = 0;
  while (true) {
    const std::size_t nul = input.find('\0', pos);
    args.emplace_back(input.substr(pos, nul == std::string_view::npos ? nul : nul - pos));
    if (nul == std::string_view::npos) break;
    pos = nul + 1;
  }
  if (size == 0) args.clear();

  checkOutcome(tarnel::PutOptionSpecs(), args,
               tarnel::ParseOptions(tarnel::PutOptionSpecs(), args));
  checkOutcome(tarnel::GetOptionSpecs(), args,
               tarnel::ParseOptions(tarnel::GetOptionSpecs(), args));
  checkIntValue(args.empty() ? std::string() : args[0]);
  return 0;
}
