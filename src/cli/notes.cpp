// SPDX-License-Identifier: Apache-2.0
#include "cli/notes.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/option_table.h"
#include "text/format.h"
#include "text/quote.h"
#include "text/text.h"
#include "url/masking.h"
#include "url/url.h"

namespace tarnel {

namespace {

// "a", "a" and "b", "a", "b" and "c", quoted as in the option parser's lines.
std::string listed(std::span<const WrittenOption> options) {
  std::string text;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) text += i + 1 == options.size() ? " and " : ", ";
    // An option and its separate value share one pair of quotes, so they read as one item of the
    // list.
    text +=
        QuoteValue(options[i].value ? options[i].word + " " + *options[i].value : options[i].word);
  }
  return text;
}

// Rebuilds the misplaced options as they would stand before the data, each with a space in front
// so that the result can follow "tarnel put" directly. Entries without a `meantWord` are skipped;
// if that leaves nothing, the empty result tells the callers that they have no corrected command
// to propose.
std::string optionsFirst(std::span<const WrittenOption> options) {
  std::string text;
  for (const WrittenOption& option : options) {
    if (option.meantWord.empty()) continue;
    text += ' ';
    text += PrintableText(ShellWord(option.meantWord));
    if (option.meantValue) text += ' ' + PrintableText(ShellWord(*option.meantValue));
    if (!option.placeholder.empty()) text += ' ' + option.placeholder;
  }
  return text;
}

std::string getCommand(std::string_view id) {
  return std::string("tarnel get ") + (id.starts_with('-') ? "-- " : "") +
         PrintableText(ShellWord(id));
}

// Two neighbours swapped count as one edit, and equal texts as none.
bool oneEditApart(std::string_view a, std::string_view b) {
  // With the shorter text in `a`, a difference in length can only be an extra letter in `b`.
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  // The extra letter of `b` is skipped at the first difference: "pt" and "put" part at index 1,
  // and "t" equals "t" after it.
  if (a.size() < b.size()) return a.substr(i) == b.substr(i + 1);
  // Equal texts must be caught first: with `i` at the end, substr(i + 1) would start beyond the
  // text and throw.
  if (i == a.size() || a.substr(i + 1) == b.substr(i + 1)) return true;
  // Last case, two neighbours swapped: "gte" and "get" part at index 1, where "te" mirrors "et",
  // and nothing is left after them. The bound on i + 1 keeps both reads inside the texts.
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
         a.substr(i + 2) == b.substr(i + 2);
}

std::string lengthsRange() {
  return "secrets of 1 to " + std::to_string(kMaxCreateLength) + " characters";
}

std::string notUtf8(std::size_t offset) {
  return "the data is not UTF-8 text (at byte offset " + std::to_string(offset) + ")";
}

constexpr std::string_view kBase64Put = "base64 < file | tarnel put -once";

// "put" or "get" one edit or a letter case from only one of them, with any dashes; "--version"
// for "version" as other programs spell it.
std::string_view meantCommand(std::string_view word) {
  std::string_view name = word;
  while (name.starts_with('-')) name.remove_prefix(1);
  const std::string lower = LowerAscii(name);
  // "-V" is compared before lowering, so "-v" is not taken for it. Cutting at "=" also accepts
  // "--version=true"; without an "=", find returns npos and substr keeps the whole word.
  if (word == "-V" || std::string_view(lower).substr(0, lower.find('=')) == "version") {
    return "--version";
  }
  const bool put = oneEditApart(lower, "put");
  const bool get = oneEditApart(lower, "get");
  // Equal answers mean that neither command is near or that both are, as with "pet", which is one
  // letter from "put" and from "get"; no guess is made then.
  if (put == get) return "";
  return put ? "put" : "get";
}

std::span<const OptionSpec> commandSpecs(std::string_view command) {
  return command == "put" ? PutOptionSpecs() : GetOptionSpecs();
}

// The options at the start of `words` and the command word after them, written as one command
// ("tarnel put -v"); empty unless each option is one of that command's. Without a command word,
// the command is the one whose option comes first.
std::string commandMeant(std::span<const std::string_view> words) {
  std::vector<std::string_view> options;
  std::size_t i = 0;
  // Collects the leading options. The loop stops at "--", at a lone "-" and at the first word
  // without a dash, which may be the command word.
  for (; i < words.size() && words[i].size() >= 2 && words[i].starts_with('-') && words[i] != "--";
       ++i) {
    options.push_back(words[i]);
    // The command is not known yet, so both tables are asked, put's first. This finds out whether
    // the next word is the option's value, which must not be mistaken for the command word.
    NamedOption named = OptionNamedBy(PutOptionSpecs(), words[i]);
    if (named.option == nullptr) named = OptionNamedBy(GetOptionSpecs(), words[i]);
    if (named.option != nullptr && named.option->kind != OptionKind::Bool && !named.hasValue &&
        i + 1 < words.size()) {
      options.push_back(words[++i]);  // its value
    }
  }
  std::string_view command;
  if (i < words.size() && (words[i] == "put" || words[i] == "get")) {
    command = words[i];
  } else {
    // The first word exists and is an option of at least one command, since NotACommandNote puts
    // it there and returns earlier otherwise. An option that both commands have therefore gives
    // "put".
    command = OptionNamedBy(PutOptionSpecs(), words[0]).option != nullptr ? "put" : "get";
  }
  std::string text = "tarnel " + std::string(command);
  // Checks the options again, now against the chosen command alone: one that only get has, written
  // before "put", makes the whole result empty rather than proposing a command that would fail. A
  // separate value is copied along with its option and skipped by the extra step of `k`, so it is
  // not looked up as an option.
  for (std::size_t k = 0; k < options.size(); ++k) {
    const NamedOption named = OptionNamedBy(commandSpecs(command), options[k]);
    if (named.option == nullptr) return "";
    text += ' ' + PrintableText(ShellWord(options[k]));
    if (named.option->kind != OptionKind::Bool && !named.hasValue && k + 1 < options.size()) {
      text += ' ' + PrintableText(ShellWord(options[++k]));
    }
  }
  return text;
}

}  // namespace

// Says what became of the late words, then proposes a corrected command where optionsFirst can
// build one. A single late option meant as -once, without -create, ends in "write options first
// (tarnel put -once <data>)", followed by the advice on "--".
std::string PutLateOptionsNote(std::span<const WrittenOption> late, bool create) {
  const bool plural = late.size() > 1;
  std::string note = listed(late) + " came after the data, where options are not read: ";
  note += create
              ? (plural ? "they were left out with the data, which -create does not send"
                        : "it was left out with the data, which -create does not send")
              : (plural ? "they were sent as part of the data" : "it was sent as part of the data");
  const std::string options = optionsFirst(late);
  if (options.empty()) return note + "; tarnel put -h shows the help text";
  note += create ? ", and the secret was made without " : ", and the data was stored without ";
  note += plural ? "those options" : "that option";
  note += "; write options first (tarnel put" + options + (create ? " -create <n>)" : " <data>)");
  // With -create no data is sent, so the advice on data that begins with a dash would not apply.
  if (!create) note += ", or -- before data that really begins with such a word";
  return note;
}

// The counterpart of PutLateOptionsNote for get, where a late option counts as one more identifier
// instead of as data.
std::string GetLateOptionsNote(std::span<const WrittenOption> late) {
  std::string note = listed(late) + " came after the identifier, where options are not read: " +
                     (late.size() > 1 ? "they were" : "it was") + " taken as another identifier";
  const std::string options = optionsFirst(late);
  if (options.empty()) return note + "; tarnel get -h shows the help text";
  return note + "; write options first (tarnel get" + options + " <identifier>)";
}

std::string GetOutputFailedNote(std::string_view reason) {
  return "could not write the data to standard output: " + std::string(reason) +
         "; it was fetched from the service, and if it was stored with -once it is no longer "
         "there";
}

std::string PastableLines(std::string_view id, std::string_view url) {
  return getCommand(id) + "\n" + "curl " + (url.starts_with('-') ? "--url " : "") +
         PrintableText(ShellWord(url)) + "\n";
}

// `getLine` goes in as it is, so it must already be quoted for the shell, as the result of
// GetCommandLine is.
std::string PutOutputFailedNote(std::string_view reason, std::string_view getLine) {
  return "could not write to standard output: " + std::string(reason) +
         "; the data was stored, and " + std::string(getLine) + " fetches it";
}

std::string GetCommandLine(std::string_view id) { return getCommand(id); }

std::string OutputFailedNote(std::string_view reason) {
  return "could not write to standard output: " + std::string(reason);
}

// The check for a URL comes before the status, so a pasted URL gets its own note even on a 404,
// where the general text would mislead. An empty result means that there is nothing to add.
std::string GetStatusNote(long status, std::string_view identifier) {
  // The URL that put prints for curl ends in the identifier; it is read with its password masked,
  // so that none of the password can be shown.
  if (StartsWithIgnoringCase(identifier, "http://") ||
      StartsWithIgnoringCase(identifier, "https://")) {
    std::string note = "tarnel get takes the identifier, not the URL";
    const std::optional<Url> url = ParseUrl(RedactUrl(identifier));
    const std::string path = url ? EscapedPath(*url) : "";
    // For a path "/api/data/abc" this gives "abc". Without a slash rfind returns npos, and adding
    // 1 wraps to 0, so the whole path is kept; a path that ends in a slash gives an empty text,
    // and no command is proposed.
    const std::string last = path.substr(path.rfind('/') + 1);
    if (!last.empty()) note += ": the last part of that URL (" + getCommand(last) + ")";
    return note;
  }
  if (status == 404) {
    return "there is no data under that identifier: it is mistyped, has expired, or was stored "
           "with -once and has been read";
  }
  return "";
}

// Tries the explanations in order: a misspelt command, then options written before the command
// word, and otherwise the plain note. With -v as an option of put, "tarnel -v put" leads to the
// proposal "tarnel put -v".
std::string NotACommandNote(std::string_view word, std::span<const std::string_view> after) {
  std::string note = QuoteValue(word) + " is not a command: the commands are put and get";
  const std::string_view meant = meantCommand(word);
  if (!meant.empty()) return note + "; did you mean tarnel " + std::string(meant) + "?";
  if (OptionNamedBy(PutOptionSpecs(), word).option == nullptr &&
      OptionNamedBy(GetOptionSpecs(), word).option == nullptr) {
    return note;
  }
  // commandMeant reads the first element without a check, so `word` has to lead the list.
  std::vector<std::string_view> words{word};
  words.insert(words.end(), after.begin(), after.end());
  const std::string command = commandMeant(words);
  if (command.empty()) return note;
  return note + "; options come after the command word (" + command + ")";
}

// An exact option of the other command comes before any near spelling, since it needs no guess.
// Otherwise the nearest name is proposed, or an empty note returned where none is near. `word`
// must not be empty, because at least one character is removed from its front.
std::string UndefinedOptionNote(std::string_view command, std::string_view word) {
  const std::string_view other = command == "put" ? "get" : "put";
  if (OptionNamedBy(commandSpecs(other), word).option != nullptr) {
    return std::string(word) + " is an option of " + std::string(other) + ", not of " +
           std::string(command) + ": tarnel " + std::string(command) + " -h shows " +
           std::string(command) + "'s options";
  }
  std::string_view name = word;
  // The dashes are kept as typed, so if "once" is the nearest name to "onc", "--onc" is answered
  // with "--once" and "-onc" with "-once".
  std::string_view dashes = name.starts_with("--") ? "--" : "-";
  name.remove_prefix(dashes.size());
  const std::string_view nearest = NearestOptionName(commandSpecs(command), name);
  if (nearest.empty()) return "";
  return "did you mean " + std::string(dashes) + std::string(nearest) + "?";
}

std::string TopLevelHelpNote() {
  return "tarnel put -h and tarnel get -h show the commands' help texts, tarnel --version the "
         "version, and man tarnel the manual";
}

std::string NoDataNote() {
  return "there is no data to store: give it after the options (tarnel put -once <data>) or on "
         "standard input (tarnel put -once < file)";
}

// Meant for lengths that the service does not generate: above kMaxCreateLength the first text
// applies, and whatever is left, such as 0 or a negative number, is described as asking for no
// secret. A valid length would get that second text too, so callers must rule it out.
std::string CreateLengthNote(int32_t length) {
  const std::string create = "-create " + std::to_string(length);
  if (length > kMaxCreateLength) {
    return create + " is more than the service generates: " + lengthsRange();
  }
  return create + " asks for no secret, and there is no data to store: the service generates " +
         lengthsRange() + " (tarnel put -create 16)";
}

// For data that has already been stored with replacements; NotUtf8InputReason is the text for
// input that is refused instead. Both give the byte offset and the same base64 command.
std::string NotUtf8DataNote(std::size_t offset) {
  return notUtf8(offset) +
         ": each byte that is not part of a UTF-8 character was stored as U+FFFD, so what is "
         "stored differs from what was given; binary data goes as base64 text (" +
         std::string(kBase64Put) + ")";
}

std::string NotUtf8InputReason(std::size_t offset) {
  return notUtf8(offset) + ", and would not be stored as it is: send binary data as base64 text (" +
         std::string(kBase64Put) +
         ") and decode it when you fetch it (tarnel get <id> | base64 -d)";
}

// Both sizes count the escaped form, so data well under the limit can exceed it: 100 "<"
// characters take 600 bytes.
std::string EscapedInputTooLargeReason(std::size_t escapedSize, std::size_t limit) {
  return Format(
      "the data takes %zu bytes escaped for the request, more than %zu: control "
      "characters, \"<\", \">\" and \"&\" take six bytes each",
      escapedSize, limit);
}

std::string UnknownLanguageNote(std::string_view lang) {
  return "-lang " + QuoteValue(lang) +
         " is none of the language codes en, de, es and fr: en was used";
}

std::string LanguageWithoutWordsNote() {
  return "-lang chooses the language of the word passphrase that -words asks for, and does "
         "nothing without -words";
}

// Recognises a repeated "tarnel get" before falling back to the count. The words "tarnel", "get",
// "--", "-abc" leave "-abc" as the identifier, and getCommand puts the "--" back in the proposed
// line.
std::string GetIdentifierCountNote(std::span<const std::string> remaining) {
  // "tarnel get " typed, and then a line that put printed pasted after it.
  if (remaining.size() >= 3 && remaining[0] == "tarnel" && remaining[1] == "get") {
    std::span<const std::string> rest = remaining.subspan(2);
    if (rest.size() == 2 && rest[0] == "--") rest = rest.subspan(1);
    // Only a single word left over is surely the identifier; with more, the general note below is
    // used.
    if (rest.size() == 1) {
      return "\"tarnel get\" came twice, as when a whole line is pasted after it: the identifier "
             "is the last word (" +
             getCommand(rest[0]) + ")";
    }
  }
  return "tarnel get takes one identifier, not " + std::to_string(remaining.size()) +
         ": fetch each with a tarnel get of its own";
}

std::string EmptyDataNote() {
  return "the data is empty: an unset shell variable gives that, or a command that printed "
         "nothing; the service stores no empty data";
}

// Accepts ASCII letters, digits, "-" and "_" and refuses an empty text, so slashes, blanks and
// bytes beyond ASCII fail. A leading dash passes, and such an identifier still needs "--" before
// it on a command line.
bool IsPlainIdentifier(std::string_view identifier) {
  return !identifier.empty() && std::ranges::all_of(identifier, [](char c) {
    return IsDigit(c) || (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'z') || c == '-' || c == '_';
  });
}

// 405 and 501 are HTTP's answers for a method that the address or the server does not support,
// which points to a wrong base URL rather than to missing data. Other statuses give an empty text.
std::string NotTheServiceNote(long status) {
  if (status != 405 && status != 501) return "";
  return "the server does not take this request at that address (" + std::to_string(status) +
         "): the base URL in TARNEL_HOST may not point at the service";
}

std::string EmptyIdentifierNote() {
  return "the identifier is empty: an unset shell variable gives that, or a command that printed "
         "nothing";
}

}  // namespace tarnel
