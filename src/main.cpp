// SPDX-License-Identifier: Apache-2.0
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "config/context.h"
#include "config/init.h"
#include "config/logger.h"
#include "net/environment.h"
#include "net/error_hint.h"
#include "net/library_memory.h"
#include "notes.h"
#include "options.h"
#include "output.h"
#include "process_guard.h"
#include "version.h"
#include "wipe.h"

namespace tarnel {

namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  tarnel put [options] <data>\n"
    "  tarnel get [options] <id>\n";

// Every local user can read a process's command line. The arguments after the command word (the
// data, the identifier) are copied, and then overwritten where the kernel shows them from:
// from here on the process list shows "tarnel put" or "tarnel get" and nothing more.
std::vector<std::string> takeArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) {
    args.emplace_back(argv[i]);
    explicit_bzero(argv[i], std::strlen(argv[i]));
  }
  return args;
}

int run(int argc, char** argv) {
  InitProcess();
  // Nothing this program does needs to write a file: from here on, nothing in it (a library
  // included) can.
  (void)ForbidFileWrites();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const Context ctx = SetContextCorrelationId(Background(), std::to_string(now));

  if (argc < 2) return PrintText(kUsage, 1);
  const std::string_view command = argv[1];
  try {
    const std::vector<std::string> args = takeArguments(argc, argv);
    if (command == "get") return get(ctx, args);
    if (command == "put") return put(ctx, args);
  } catch (const std::bad_alloc&) {
    // Memory ran out where no step of its own could say so: still a line, not an abort.
    LogError(ctx, "Failed: out of memory");
    return 1;
  }
  if (command == "--version") return PrintText(std::string("tarnel ") + Version + "\n", 0);
  if (command == "help" || IsHelpRequest(command)) {
    const int status = PrintText(kUsage, 0);
    WriteNote(TopLevelHelpNote());
    return status;
  }
  // Nothing was done: a script must not read this as success.
  const int status = PrintText(kUsage, 1);
  WriteNote(NotACommandNote(command));
  return status;
}

}  // namespace

int PrintText(std::string_view text, int status) {
  int error = WriteOut(text);
  if (error == 0) error = CloseOut();
  if (error == 0) return status;
  WriteNote(OutputFailedNote(std::strerror(error)));
  // A text that did not arrive is no success; other statuses say more as they are.
  return status == 0 ? 1 : status;
}

void NoteBaseUrlProblem(std::string_view baseUrl) {
  for (const std::string& problem : {BaseUrlProblem(baseUrl), ApiPathProblem(baseUrl)}) {
    if (!problem.empty()) WriteNote(problem);
  }
}

bool ParseCommandOptions(std::span<const OptionSpec> specs, const std::vector<std::string>& args,
                         std::string_view helpText, ParsedOptions* parsed, int* status) {
  *parsed = ParseOptions(specs, args);
  switch (parsed->outcome) {
    case ParseOutcome::Ok:
      return true;
    case ParseOutcome::Help:
      *status = PrintText(helpText, 0);
      return false;
    case ParseOutcome::Error:
      (void)WriteAll(STDERR_FILENO, parsed->errorLine);
      *status = PrintText(helpText, 2);
      return false;
  }
  return false;
}

}  // namespace tarnel

int main(int argc, char** argv) {
  // Before the TLS library's first allocation, which would make it refuse.
  (void)tarnel::WipeTlsLibraryMemory();
  // Before anything reads a secret (the arguments, standard input, the base URL's password).
  (void)tarnel::ForbidDumpsAndTracing();
  tarnel::ScreenLibraryEnvironment();
  const int status = tarnel::run(argc, argv);
  // Nothing is left to clean up: ending here skips the HTTP and TLS libraries' exit handlers,
  // which only free memory the process is about to give back anyway. What the calls that
  // returned left on the stack and in the registers (the data, the password, the reply) is
  // cleared first.
  tarnel::EndProcess(status);
}
