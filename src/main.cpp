// SPDX-License-Identifier: Apache-2.0
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/command_steps.h"
#include "cli/notes.h"
#include "cli/options.h"
#include "config/context.h"
#include "config/init.h"
#include "config/logger.h"
#include "get.h"
#include "guard/process_guard.h"
#include "guard/wipe.h"
#include "io/output.h"
#include "net/environment.h"
#include "net/library_memory.h"
#include "put.h"
#include "version.h"

namespace tarnel {

namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  tarnel put [options] <data>\n"
    "  tarnel get [options] <id>\n";

// Every local user can read a process's command line, /proc/<pid>/cmdline, which the kernel
// reads from the argument area as it is now. The arguments after the command word (the data, the
// identifier) are copied and cleared there. Cleared, they would still show as one NUL for each
// byte they held; but once the area's last byte is not NUL, the kernel takes the area as a title
// the process wrote itself and shows only its first string. A blank in place of the NUL after
// the program's name puts the command word in that string: from here on the process list shows
// "tarnel put" or "tarnel get", whatever the data and its length. Where the arguments do not
// lie one after another (as the kernel lays them out) only the clearing is done.
std::vector<std::string> takeArguments(int argc, char** argv) {
  std::vector<std::string> args;
  bool contiguous = true;
  for (int i = 2; i < argc; ++i) {
    args.emplace_back(argv[i]);
    contiguous = contiguous && argv[i] == argv[i - 1] + std::strlen(argv[i - 1]) + 1;
  }
  if (argc < 3) return args;
  char* const last = argv[argc - 1] + std::strlen(argv[argc - 1]);  // the area's last byte
  if (!contiguous) {
    for (int i = 2; i < argc; ++i) explicit_bzero(argv[i], std::strlen(argv[i]));
    return args;
  }
  explicit_bzero(argv[2], static_cast<std::size_t>(last - argv[2]));
  argv[1][-1] = ' ';
  *last = ' ';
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

  if (argc < 2) return EndWithText(kUsage, 1);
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
  if (command == "--version") return EndWithText(std::string("tarnel ") + Version + "\n", 0);
  if (command == "help" || IsHelpRequest(command)) {
    const int status = EndWithText(kUsage, 0);
    WriteNote(TopLevelHelpNote());
    return status;
  }
  // Nothing was done: a script must not read this as success.
  const int status = EndWithText(kUsage, 1);
  WriteNote(NotACommandNote(command));
  return status;
}

}  // namespace
}  // namespace tarnel

namespace {

// The dynamic loader runs the functions of the program's .preinit_array once it has loaded and
// relocated the libraries, before any of them is initialised and before main: the earliest
// point at which the program's own code runs. From here on no process of the same user can
// attach to it, before anything reads a secret (the arguments, standard input, the base URL's
// password).
void guardFromTheStart(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  (void)tarnel::ForbidDumpsAndTracing();
}

using PreinitFunction = void (*)(int, char**, char**);
[[gnu::section(".preinit_array"), gnu::used]] const PreinitFunction kGuardFromTheStart =
    guardFromTheStart;

}  // namespace

int main(int argc, char** argv) {
  // A write to a pipe whose reader has gone, or past the file size limit, fails with EPIPE or
  // EFBIG instead of ending the process: the note on what became of the data still comes.
  tarnel::IgnoreOutputSignals();
  // Before the TLS library's first allocation, which would make it refuse.
  (void)tarnel::WipeTlsLibraryMemory();
  tarnel::ScreenLibraryEnvironment();
  const int status = tarnel::run(argc, argv);
  // Nothing is left to clean up: ending here skips the HTTP and TLS libraries' exit handlers,
  // which only free memory the process is about to give back anyway. What the calls that
  // returned left on the stack and in the registers (the data, the password, the reply) is
  // cleared first.
  tarnel::EndProcess(status);
}
