// SPDX-License-Identifier: Apache-2.0
#include "notes.h"

#include <cstddef>
#include <optional>

#include "quote.h"
#include "text.h"
#include "url.h"

namespace tarnel {

namespace {

// "a", "a" and "b", "a", "b" and "c": each option quoted as in the option parser's lines.
std::string listed(std::span<const WrittenOption> options) {
  std::string text;
  for (std::size_t i = 0; i < options.size(); ++i) {
    // The separator goes before each item but the first: with three options, i = 1 adds ", " and i
    // = 2, the last, adds " and ".
    if (i > 0) text += i + 1 == options.size() ? " and " : ", ";
    text +=
        QuoteValue(options[i].value ? options[i].word + " " + *options[i].value : options[i].word);
  }
  return text;
}

// The options that are not help requests, as a command line that means them would hold them,
// with placeholders for the values that are missing or would be refused.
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

// "tarnel get" and the identifier, as a shell is to read it.
std::string getCommand(std::string_view id) {
  // "--" ends the options, so get takes an identifier such as -abc as data.
  return std::string("tarnel get ") + (id.starts_with('-') ? "-- " : "") +
         PrintableText(ShellWord(id));
}

}  // namespace

// Expects at least one option, which put checks before the call: an empty list would give a
// sentence without a subject.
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
  // For a late -words without -create this adds "; write options first (tarnel put -words
  // <data>)", the blank after "put" coming from optionsFirst.
  note += "; write options first (tarnel put" + options + (create ? " -create <n>)" : " <data>)");
  // With -create no data is sent, so a hint about marking data would not apply.
  if (!create) note += ", or -- before data that really begins with such a word";
  return note;
}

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

std::string PutOutputFailedNote(std::string_view reason, std::string_view id) {
  return "could not write to standard output: " + std::string(reason) +
         "; the data was stored, and " + getCommand(id) + " fetches it";
}

std::string OutputFailedNote(std::string_view reason) {
  return "could not write to standard output: " + std::string(reason);
}

std::string GetStatusNote(long status, std::string_view identifier) {
  // The retrieval URL that put prints for curl ends in the identifier: the last segment of its
  // path, read from the URL with its password masked, so that none of it can be shown. A path
  // that ends in "/" (or is empty) has no last segment, and there is nothing to suggest.
  if (StartsWithIgnoringCase(identifier, "http://") ||
      StartsWithIgnoringCase(identifier, "https://")) {
    std::string note = "tarnel get takes the identifier, not the URL";
    const std::optional<Url> url = ParseUrl(RedactUrl(identifier));
    const std::string path = url ? EscapedPath(*url) : "";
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

}  // namespace tarnel
