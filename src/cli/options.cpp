// SPDX-License-Identifier: Apache-2.0
#include "cli/options.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "text/quote.h"
#include "text/text.h"

namespace tarnel {
namespace {

// Reads a command's leading options against a table of OptionSpec, and works out hints for options
// that were mistyped or written too late. ParseOptions walks the arguments once, left to right,
// and returns at the first error or help request; its values sit at the index of their spec, which
// OptionGiven relies on. Integers go through parseInt32, which takes off the sign and leaves the
// rest to parseMagnitude. OptionsAmong, OptionNamedBy and IsHelpRequest cut single words with
// splitOption, which has to agree with the cutting in ParseOptions, or the hints would contradict
// the parse.
enum class IntError { None, Parse, Range };

struct IntResult {
  int32_t value = 0;
  IntError error = IntError::None;
};

// Wider than int32_t on purpose of the split: 3000000000 passes parseMagnitude and is then refused
// by parseInt32, with the same Range error.
constexpr uint64_t kMaxMagnitude = 4294967295U;  // the largest value of 32 unsigned bits

bool isPrefixLetter(char c) {
  const char lower = LowerAscii(c);
  return lower == 'b' || lower == 'o' || lower == 'x';
}

// Underscores stand only between digits, or between a base prefix and a digit.
bool underscoresOk(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  std::size_t i = 0;
  bool hex = false;
  // The prefix counts as a digit, so "0x_1f" is accepted; only after 0x do the letters a to f
  // count as digits too.
  if (s.size() >= 2 && s[0] == '0' && isPrefixLetter(s[1])) {
    i = 2;
    saw = '0';
    hex = LowerAscii(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (IsDigit(c) || (hex && LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      // Refuses a leading underscore, as in "_1", and a doubled one, as in "1__0".
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  // An underscore at the end, as in "10_", has no digit after it.
  return saw != '_';
}

struct MagnitudeResult {
  uint64_t magnitude = 0;
  IntError error = IntError::None;
};

// Going past kMaxMagnitude is a range error at once, so that a bad character after that point no
// longer matters; the underscores are judged only after a clean reading.
MagnitudeResult parseMagnitude(std::string_view s) {
  if (s.empty()) return {0, IntError::Parse};
  const std::string_view whole = s;
  uint64_t base = 10;
  if (s[0] == '0') {
    // A bare "0x" is too short for this branch, so it is read as octal, where the "x" is no digit
    // and gives a parse error. "0" alone leaves nothing to read and yields 0; "010" yields 8.
    if (s.size() >= 3 && isPrefixLetter(s[1])) {
      const char letter = LowerAscii(s[1]);
      base = letter == 'b' ? 2 : (letter == 'o' ? 8 : 16);
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  bool underscores = false;
  uint64_t n = 0;
  for (const char c : s) {
    uint64_t digit = 0;
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (IsDigit(c)) {
      digit = static_cast<uint64_t>(c - '0');
    } else if (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'z') {
      // Letters count as 10 to 35 in any base; the comparison with the base below then refuses
      // those that do not belong, such as "g" in hexadecimal or "a" in decimal.
      digit = static_cast<uint64_t>(LowerAscii(c) - 'a') + 10;
    } else {
      return {0, IntError::Parse};
    }
    if (digit >= base) return {0, IntError::Parse};
    n = n * base + digit;  // n <= kMaxMagnitude here, so this cannot wrap
    if (n > kMaxMagnitude) return {0, IntError::Range};
  }
  // Judged on the whole text, since the prefix already removed from `s` may stand before an
  // underscore. This also catches "0x_", which has no digit at all.
  if (underscores && !underscoresOk(whole)) return {0, IntError::Parse};
  return {n, IntError::None};
}

// Octal after a plain leading 0, and a digit required after 0x, 0b or 0o.
IntResult parseInt32(std::string_view s) {
  if (s.empty()) return {0, IntError::Parse};
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  const MagnitudeResult read = parseMagnitude(s);
  if (read.error != IntError::None) return {0, read.error};
  const uint64_t magnitude = read.magnitude;
  // The two signs have different limits: -2147483648 is accepted, while 2147483648 is out of
  // range.
  constexpr uint64_t kLimit = uint64_t{1} << 31U;
  if (negative) {
    if (magnitude > kLimit) return {0, IntError::Range};
    // Negated in 64 bits, because the magnitude 2147483648 does not fit in int32_t before the sign
    // is applied.
    return {static_cast<int32_t>(-static_cast<int64_t>(magnitude)), IntError::None};
  }
  if (magnitude >= kLimit) return {0, IntError::Range};
  return {static_cast<int32_t>(magnitude), IntError::None};
}

// The views point into the word given to splitOption, which must outlive them.
struct OptionPieces {
  std::string_view name;
  bool hasValue = false;   // written as "name=value"
  std::string_view bare;   // the dashes and the name
  std::string_view value;  // what follows the "="
};

// None for a word that the parser would not read as an option at all.
std::optional<OptionPieces> splitOption(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-' || arg == "--") return std::nullopt;
  const std::size_t dashes = arg[1] == '-' ? 2 : 1;
  const std::string_view text = arg.substr(dashes);
  if (text.empty() || text[0] == '-' || text[0] == '=') return std::nullopt;
  // For "--lang=de" the name is "lang", the bare form "--lang" and the value "de". Without "=",
  // the npos makes substr take the whole text as the name.
  const std::size_t equals = text.find('=', 1);
  const std::string_view name = text.substr(0, equals);
  const bool hasValue = equals != std::string_view::npos;
  return OptionPieces{name, hasValue, arg.substr(0, dashes + name.size()),
                      hasValue ? text.substr(equals + 1) : std::string_view()};
}

bool isHelpName(std::string_view name) { return name == "h" || name == "help"; }

// The match is exact, letter case included; the pointer refers into the caller's table.
const OptionSpec* findOption(std::span<const OptionSpec> specs, std::string_view name) {
  for (const OptionSpec& option : specs) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Letters left out, added, changed, or two neighbours swapped, each counting one.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // One block for the whole table, row by row: an option error is computed against every name.
  const std::size_t width = b.size() + 1;
  // Cell (i, j) holds the distance between the first i letters of `a` and the first j of `b`; row
  // 0 and column 0 are pure insertions and deletions.
  std::vector<std::size_t> d((a.size() + 1) * width);
  const auto at = [&d, width](std::size_t i, std::size_t j) -> std::size_t& {
    return d[(i * width) + j];
  };
  for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
      // Makes "wrods" one edit away from "words" rather than two.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(a.size(), b.size());
}

// The values and undefinedWord set so far stay in the result; only the remaining arguments are
// dropped.
ParsedOptions fail(ParsedOptions result, std::string line) {
  result.outcome = ParseOutcome::Error;
  result.errorLine = std::move(line);
  result.errorLine.push_back('\n');
  result.remaining.clear();
  return result;
}

}  // namespace

std::vector<WrittenOption> OptionsAmong(std::span<const OptionSpec> specs,
                                        std::span<const std::string> words) {
  std::vector<WrittenOption> found;
  for (std::size_t i = 0; i < words.size() && words[i] != "--"; ++i) {
    const std::optional<OptionPieces> word = splitOption(words[i]);
    if (!word) continue;
    const OptionSpec* option = findOption(specs, word->name);
    if (option == nullptr) {
      // A help word is looked up after the table, as in ParseOptions, and is kept with an empty
      // meantWord so that a caller can tell it apart.
      if (isHelpName(word->name)) found.push_back({words[i], std::nullopt, "", std::nullopt, ""});
      continue;
    }
    WrittenOption written{words[i], std::nullopt, words[i], std::nullopt, ""};
    if (option->kind == OptionKind::Bool) {
      // "-once=maybe" is to be written as "-once".
      if (word->hasValue && !ParseBoolWord(word->value)) written.meantWord = word->bare;
      found.push_back(std::move(written));
      continue;
    }
    // The next word is taken whatever it looks like, even "-once" or "--", as ParseOptions would
    // take it; stepping `i` keeps it from being listed as an option of its own.
    if (!word->hasValue && i + 1 < words.size()) written.value = words[++i];
    const std::optional<std::string_view> value =
        word->hasValue ? std::optional(word->value) : written.value;
    if (value && (option->kind != OptionKind::Int || parseInt32(*value).error == IntError::None)) {
      // Stays empty for "-create=5", where the value is already part of the word. "-create abc"
      // goes the other way and becomes "-create" with the placeholder "<n>".
      written.meantValue = written.value;
    } else {
      written.meantWord = word->bare;
      written.placeholder.append("<").append(option->valueName).append(">");
    }
    found.push_back(std::move(written));
  }
  return found;
}

// `specs` must be the table that was parsed, since names and values are paired by index. A name
// not in the table gives false.
bool OptionGiven(std::span<const OptionSpec> specs, const ParsedOptions& parsed,
                 std::string_view name) {
  for (std::size_t i = 0; i < specs.size() && i < parsed.values.size(); ++i) {
    if (specs[i].name == name) return parsed.values[i].given;
  }
  return false;
}

NamedOption OptionNamedBy(std::span<const OptionSpec> specs, std::string_view word) {
  const std::optional<OptionPieces> pieces = splitOption(word);
  if (!pieces) return {};
  return {findOption(specs, pieces->name), pieces->hasValue};
}

std::string_view NearestOptionName(std::span<const OptionSpec> specs, std::string_view name) {
  constexpr std::size_t kNear = 2;
  const std::string lower = LowerAscii(name);
  std::string_view found;
  int near = 0;
  // Returns true only for a match that ignores the letter case of the typed name, which ends the
  // search whatever was near before; near names are just counted.
  const auto weigh = [&](std::string_view candidate) {
    if (lower == candidate) return true;
    // Lengths further apart than that are further apart in edits too.
    const std::size_t apart = lower.size() > candidate.size() ? lower.size() - candidate.size()
                                                              : candidate.size() - lower.size();
    if (apart > kNear) return false;
    const std::size_t distance = editDistance(lower, candidate);
    // The second condition demands that something of the name is kept: otherwise any single letter
    // would be one edit from "v".
    if (distance <= kNear && distance < candidate.size()) {
      found = candidate;
      ++near;
    }
    return false;
  };
  for (const OptionSpec& option : specs) {
    if (weigh(option.name)) return option.name;
  }
  if (weigh("help")) return "help";
  // For get, "kelp" is one edit from "help" and two from "key", so two names are near and no
  // suggestion is made.
  return near == 1 ? found : std::string_view();
}

bool IsHelpRequest(std::string_view word) {
  const std::optional<OptionPieces> option = splitOption(word);
  return option && isHelpName(option->name);
}

ParsedOptions ParseOptions(std::span<const OptionSpec> specs,
                           const std::vector<std::string>& args) {
  ParsedOptions result;
  result.values.reserve(specs.size());
  for (const OptionSpec& option : specs) {
    const OptionDefault& fallback = option.defaultValue;
    // Filled in before any argument is read, so that Help and Error results also have one value
    // per spec.
    result.values.push_back(
        {fallback.boolValue, fallback.intValue, std::string(fallback.textValue)});
  }

  std::size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next];
    // A lone "-", an empty argument or one without a leading "-" ends the options.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends the options and is removed
        ++next;
        result.endedByDoubleDash = true;
        break;
      }
      dashes = 2;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      // The argument may come from anywhere (an identifier pasted from elsewhere): escaped, like
      // every other text from outside, so that it cannot drive the terminal.
      return fail(std::move(result), "bad flag syntax: " + PrintableText(arg));
    }
    ++next;

    // The name runs to the first "=" after its first character.
    bool hasValue = false;
    std::string_view value;
    if (const std::size_t equals = name.find('=', 1); equals != std::string_view::npos) {
      hasValue = true;
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    std::size_t index = 0;
    while (index < specs.size() && specs[index].name != name) ++index;
    if (index == specs.size()) {
      // Reached only when the table has no such name, so a command could define its own "h" or
      // "help".
      if (isHelpName(name)) {
        result.outcome = ParseOutcome::Help;
        result.remaining.clear();
        return result;
      }
      // Keeps the dashes as typed and leaves out any "=value", whereas the error line always shows
      // one dash.
      result.undefinedWord = arg.substr(0, dashes + name.size());
      return fail(std::move(result), "flag provided but not defined: -" + PrintableText(name));
    }
    const OptionSpec& option = specs[index];
    OptionValue& target = result.values[index];
    target.given = true;

    if (option.kind == OptionKind::Bool) {
      if (!hasValue) {
        // A boolean never takes the next word: in "-once false", "false" is left over and ends the
        // options.
        target.boolValue = true;
        continue;
      }
      const std::optional<bool> parsed = ParseBoolWord(value);
      if (!parsed) {
        return fail(std::move(result), "invalid boolean value " + QuoteValue(value) + " for -" +
                                           std::string(name) + ": parse error");
      }
      target.boolValue = *parsed;
      continue;
    }

    if (!hasValue) {
      if (next == args.size()) {
        return fail(std::move(result), "flag needs an argument: -" + std::string(name));
      }
      // Taken unseen, so in "-lang -once" the language is "-once" and the once option is not set.
      value = args[next];
      ++next;
    }
    if (option.kind == OptionKind::Text) {
      // A repeated option overwrites the earlier value, so the last one wins.
      target.textValue = std::string(value);
      continue;
    }
    const IntResult parsed = parseInt32(value);
    if (parsed.error != IntError::None) {
      const char* reason = parsed.error == IntError::Range ? "value out of range" : "parse error";
      return fail(std::move(result), "invalid value " + QuoteValue(value) + " for flag -" +
                                         std::string(name) + ": " + reason);
    }
    target.intValue = parsed.value;
  }

  // `next` is already past a "--", so that word is not part of the data.
  result.remaining.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return result;
}

}  // namespace tarnel
