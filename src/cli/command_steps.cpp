// SPDX-License-Identifier: Apache-2.0
#include "cli/command_steps.h"

#include <unistd.h>

#include <cstring>

#include "cli/notes.h"
#include "config/logger.h"
#include "io/output.h"

namespace tarnel {

// Carries out the steps that end or report a command: writing a closing text, logging a failed
// exchange and parsing options. ParseCommandOptions ends a command through EndWithText, which
// writes standard output and then closes it, so an error that shows only at the close still
// counts. Such an error turns status 0 into 1, but the 2 of a bad option stays 2.
int EndWithText(std::string_view text, int status) {
  int error = WriteOut(text);
  if (error == 0) error = CloseOut();
  if (error == 0) return status;
  WriteNote(OutputFailedNote(std::strerror(error)));
  // Other statuses say more as they are.
  return status == 0 ? 1 : status;
}

BaseUrlProblems ReportExchangeFailure(const Context& ctx, const ExchangeFailure& failure,
                                      const ServiceBase& base,
                                      const std::vector<std::string>& hiddenTexts) {
  BaseUrlProblems problems = FindBaseUrlProblems(base.url);
  // The problems are found before this line is built because they shape it: a base URL written
  // with blanks or quotes suppresses the send hint.
  LogError(ctx, ExchangeFailureLine(failure, base, problems, hiddenTexts));
  for (const std::string* problem : {&problems.written, &problems.apiPath, &problems.noHost}) {
    if (!problem->empty()) WriteNote(*problem);
  }
  return problems;
}

bool ParseCommandOptions(std::string_view command, std::span<const OptionSpec> specs,
                         const std::vector<std::string>& args, std::string_view helpText,
                         ParsedOptions* parsed, int* status) {
  *parsed = ParseOptions(specs, args);
  switch (parsed->outcome) {
    case ParseOutcome::Ok:
      return true;
    case ParseOutcome::Help:
      *status = EndWithText(helpText, 0);
      return false;
    case ParseOutcome::Error:
      (void)WriteAll(STDERR_FILENO, parsed->errorLine);
      *status = EndWithText(helpText, 2);
      // The note follows the help text, and UndefinedOptionNote may return an empty one when it
      // has nothing to propose.
      if (!parsed->undefinedWord.empty()) {
        const std::string note = UndefinedOptionNote(command, parsed->undefinedWord);
        if (!note.empty()) WriteNote(note);
      }
      return false;
  }
  return false;
}

}  // namespace tarnel
