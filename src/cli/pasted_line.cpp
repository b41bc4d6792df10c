// SPDX-License-Identifier: Apache-2.0
#include "cli/pasted_line.h"

#include <cstddef>
#include <utility>

namespace tarnel {

// Splits one line into words in a single pass, undoing shell quoting, then drops a leading "tarnel
// get". `words` is emptied first and again on failure; `error` is written only on failure.
bool SplitPastedLine(std::string_view line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  // A line saved on another system may end in CR LF.
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words->push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    // Set before the quote is read, so that '' gives an empty word instead of none.
    inWord = true;
    if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) {
        *error = "a quote (') is not closed";
        words->clear();
        return false;
      }
      // Copied whole, so a backslash inside quotes stands for itself, and quoted parts join the
      // text around them: a'b c'd is one word.
      word.append(line.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '\\') {
      if (i + 1 == line.size()) {
        *error = "the line ends in a backslash";
        words->clear();
        return false;
      }
      word.push_back(line[++i]);
    } else {
      word.push_back(c);
    }
  }
  if (inWord) words->push_back(std::move(word));
  if (words->size() >= 2 && (*words)[0] == "tarnel" && (*words)[1] == "get") {
    words->erase(words->begin(), words->begin() + 2);
  }
  return true;
}

}  // namespace tarnel
