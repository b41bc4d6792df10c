// SPDX-License-Identifier: Apache-2.0
#include "command_steps.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/notes.h"
#include "config/deadline_watch.h"
#include "config/logger.h"
#include "guard/process_guard.h"
#include "io/output.h"
#include "net/tls_config.h"
#include "text/format.h"

namespace tarnel {

// Runs the steps of a command around its exchange and writes how it ends. Options are parsed
// first, since help and option errors end the run before GuardRequestRun is needed. The crypto
// configuration and the exchange then each start the deadline watch and stop it before returning.
// wordFailure words a failure both for the watch and for the later report, so the two read alike.
Terminal GuardRequestRun(bool mayPrompt) {
  ScreenLibraryEnvironment();
  const Terminal terminal = mayPrompt ? OpenTerminal() : Terminal{-1, ENXIO};
  (void)ForbidFileWrites();
  return terminal;
}

int EndWithText(std::string_view text, int status) {
  const int error = WriteOutAndClose(text);
  if (error == 0) return status;
  // The note is written in either case: help that was asked for turns 0 into 1, while an option
  // error keeps its 2.
  WriteNote(OutputFailedNote(std::strerror(error)));
  // Other statuses say more as they are.
  return status == 0 ? 1 : status;
}

namespace {

struct FailureWords {
  std::string line;
  std::vector<std::string> notes;
};

FailureWords wordFailure(const ExchangeFailure& failure, const FailureReport& report) {
  const BaseUrlProblems problems = FindBaseUrlProblems(report.base.url);
  FailureWords words;
  words.line = ExchangeFailureLine(failure, report.base, problems, report.hiddenTexts);
  for (const std::string* problem : {&problems.written, &problems.apiPath, &problems.noHost}) {
    if (!problem->empty()) words.notes.push_back(*problem);
  }
  // Calling an empty std::function would throw std::bad_function_call.
  if (report.commandNotes) {
    for (std::string& note : report.commandNotes(failure, problems)) {
      words.notes.push_back(std::move(note));
    }
  }
  return words;
}

}  // namespace

void ReportExchangeFailure(const Context& ctx, const ExchangeFailure& failure,
                           const FailureReport& report) {
  const FailureWords words = wordFailure(failure, report);
  LogError(ctx, words.line);
  for (const std::string& note : words.notes) WriteNote(note);
}

bool RunWatchedExchange(const Context& ctx, const ExchangeRequest& request,
                        const NetworkEnvironment& network, const FailureReport& report,
                        std::string* body, ExchangeFailure* failure) {
  // The report is worded in full here because the signal handler may not allocate. If this is
  // called again during one exchange, only the text is replaced: the timer keeps the deadline of
  // the first call. The captured references end with this function, so the callback must not be
  // kept beyond it.
  const auto watch = [&ctx, &report](TransportClock::time_point deadline,
                                     const ExchangeFailure& atDeadline) {
    const FailureWords words = wordFailure(atDeadline, report);
    std::string notes;
    for (const std::string& note : words.notes) notes += NoteLine(note);
    // Where no timer can be had, each step's own deadline still ends the run.
    (void)WatchDeadline(ctx, deadline, words.line, notes);
  };
  const bool received = RunExchange(request, network, body, failure, watch);
  StopDeadlineWatch();
  return received;
}

void LoadCryptoPolicy(const Context& ctx, const NetworkEnvironment& network) {
  (void)WatchDeadline(ctx, std::chrono::steady_clock::now() + kExchangeDeadline,
                      Format("Failed to read the TLS library's configuration: deadline exceeded: "
                             "not read within %lld seconds",
                             static_cast<long long>(kExchangeDeadline.count())),
                      "");
  // An unset variable is passed as null, an empty one as an empty string.
  LoadCryptoConfiguration(network.tlsPolicyFile ? network.tlsPolicyFile->c_str() : nullptr);
  // Stopping also deletes the timer, so the exchange's watch can arm with its own deadline. Left
  // running, this one would stay in force and end the exchange early.
  StopDeadlineWatch();
}

// On Ok, `status` is left untouched and nothing is written, so the caller may read it only after
// false.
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
      // The note follows the help text, so that a long help text does not push it out of sight on
      // a terminal.
      if (!parsed->undefinedWord.empty()) {
        const std::string note = UndefinedOptionNote(command, parsed->undefinedWord);
        if (!note.empty()) WriteNote(note);
      }
      return false;
  }
  return false;
}

}  // namespace tarnel
