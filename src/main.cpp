// SPDX-License-Identifier: Apache-2.0
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "config/context.h"
#include "config/init.h"
#include "config/logger.h"
#include "net/environment.h"
#include "net/library_memory.h"
#include "options.h"
#include "process_guard.h"
#include "version.h"
#include "wipe.h"

namespace tarnel {

namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  tarnel put [options] <data>\n"
    "  tarnel get [options] <id>\n";

int run(int argc, char** argv) {
  InitProcess();
  // Nothing this program does needs to write a file: from here on, nothing in it (a library
  // included) can.
  (void)ForbidFileWrites();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const Context ctx = SetContextCorrelationId(Background(), std::to_string(now));

  if (argc < 2) {
    WriteOut(kUsage);
    return 1;
  }
  const std::string_view command = argv[1];
  try {
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "get") return get(ctx, args);
    if (command == "put") return put(ctx, args);
  } catch (const std::bad_alloc&) {
    // Memory ran out where no step of its own could say so: still a line, not an abort.
    LogError(ctx, "Failed: out of memory");
    return 1;
  }
  if (command == "--version") return WriteOut(std::string("tarnel ") + Version + "\n") ? 0 : 1;
  WriteOut(kUsage);
  return 0;
}

}  // namespace

bool WriteOut(std::string_view text) {
  if (text.empty()) return true;
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

bool ParseCommandOptions(std::span<const OptionSpec> specs, const std::vector<std::string>& args,
                         std::string_view helpText, ParsedOptions* parsed, int* status) {
  *parsed = ParseOptions(specs, args);
  switch (parsed->outcome) {
    case ParseOutcome::Ok:
      return true;
    case ParseOutcome::Help:
      WriteOut(helpText);
      *status = 0;
      return false;
    case ParseOutcome::Error:
      (void)std::fwrite(parsed->errorLine.data(), 1, parsed->errorLine.size(), stderr);
      WriteOut(helpText);
      *status = 2;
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
  tarnel::ScreenLibraryEnvironment(argv);
  int status = tarnel::run(argc, argv);
  // Results are complete only once they have left the buffer: a failed flush is a failed run.
  if (std::fflush(stdout) != 0 && status == 0) status = 1;
  // Nothing is left to clean up: ending here skips the HTTP and TLS libraries' exit handlers,
  // which only free memory the process is about to give back anyway. What the calls that
  // returned left on the stack and in the registers (the data, the password, the reply) is
  // cleared first.
  tarnel::EndProcess(status);
}
