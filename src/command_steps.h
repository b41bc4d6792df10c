// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/hints.h"
#include "cli/options.h"
#include "cli/service_base.h"
#include "config/context.h"
#include "io/terminal.h"
#include "net/environment.h"
#include "net/exchange.h"

namespace tarnel {

// The steps both commands take that write: the help text to standard output, a failed exchange
// as its ERROR line and notes, the error line of malformed options; and the exchange under the
// deadline watch, which writes at the deadline. The words come from cli/.

// Before a command reads its environment and data and puts a library to work: the variables that
// only the libraries would read unset, the terminal opened where the run may ask for a passphrase
// (a prompt writes to it, and nothing can be opened for writing afterwards), then every file
// write forbidden for the rest of the run. Help and option errors do none of it.
Terminal GuardRequestRun(bool mayPrompt);

// Where the help or usage text could not be written, a note and 1 in place of `status` 0.
int EndWithText(std::string_view text, int status);

// The notes that a command adds after those on TARNEL_HOST where its exchange failed.
using CommandFailureNotes = std::function<std::vector<std::string>(
    const ExchangeFailure& failure, const BaseUrlProblems& problems)>;

// How a command tells of a failed exchange.
struct FailureReport {
  const ServiceBase& base;
  std::vector<std::string> hiddenTexts;  // masked in the line besides the passwords
  CommandFailureNotes commandNotes;      // may be empty
};

// The line, then a note on each problem with how TARNEL_HOST is written (the line reads it as it
// is), then the command's notes.
void ReportExchangeFailure(const Context& ctx, const ExchangeFailure& failure,
                           const FailureReport& report);

// The exchange under the deadline watch: should the deadline pass wherever the run is held, the
// run ends with the report that the exchange's own deadline failure gives. The watch is stopped
// as the exchange returns, before anything is printed, so that no output is cut by it.
bool RunWatchedExchange(const Context& ctx, const ExchangeRequest& request,
                        const NetworkEnvironment& network, const FailureReport& report,
                        std::string* body, ExchangeFailure* failure);

// The TLS library's configuration read before the first key or message is handled, under the
// deadline watch: a file that blocks ends the run at the exchange's deadline, with its own line.
void LoadCryptoPolicy(const Context& ctx, const NetworkEnvironment& network);

// False with `status` set, and the help text and error line written, where the command ends;
// with a note where an option that `command` lacks was most likely meant as another.
bool ParseCommandOptions(std::string_view command, std::span<const OptionSpec> specs,
                         const std::vector<std::string>& args, std::string_view helpText,
                         ParsedOptions* parsed, int* status);

}  // namespace tarnel
