// SPDX-License-Identifier: Apache-2.0
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/notes.h"
#include "cli/options.h"
#include "command_steps.h"
#include "config/context.h"
#include "config/init.h"
#include "config/logger.h"
#include "config/version.h"
#include "get.h"
#include "guard/process_guard.h"
#include "io/output.h"
#include "put.h"

namespace tarnel {

namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  tarnel put [options] <data>\n"
    "  tarnel get [options] <id>\n";

// Any local user can read /proc/<pid>/cmdline, so the arguments after the command word are
// cleared there; with the area's last byte no longer NUL the kernel shows only its first string,
// which a blank after the program's name makes "tarnel put" or "tarnel get", whatever the data.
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
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const Context ctx = SetContextCorrelationId(Background(), std::to_string(now));

  if (argc < 2) return EndWithText(kUsage, 1);
  const std::string_view command = argv[1];
  std::vector<std::string> args;  // argv itself no longer holds them once they are taken
  try {
    args = takeArguments(argc, argv);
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
  const std::vector<std::string_view> after(args.begin(), args.end());
  WriteNote(NotACommandNote(command, after));
  return status;
}

}  // namespace
}  // namespace tarnel

namespace {

// .preinit_array runs before any library is initialised and before main: the earliest point at
// which to stop a process of the same user attaching, before any secret is read.
void guardFromTheStart(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  (void)tarnel::ForbidDumpsAndTracing();
}

using PreinitFunction = void (*)(int, char**, char**);
[[gnu::section(".preinit_array"), gnu::used]] const PreinitFunction kGuardFromTheStart =
    guardFromTheStart;

}  // namespace

int main(int argc, char** argv) {
  tarnel::IgnoreOutputSignals();
  const int status = tarnel::run(argc, argv);
  // Ending here skips the HTTP and TLS libraries' exit handlers, which only free memory the
  // process is about to give back anyway.
  std::_Exit(status);
}
