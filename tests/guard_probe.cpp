// SPDX-License-Identifier: Apache-2.0
// A library for LD_PRELOAD: its initialiser runs as the dynamic loader initialises the
// libraries, before main, and writes to standard error whether the process could be dumped or
// attached to at that moment ("dumpable 0" or "dumpable 1"). The end-to-end tests hold the
// guard's start to it.
#include <sys/prctl.h>
#include <unistd.h>

#include <string>

namespace {

[[gnu::constructor]] void probe() {
  const std::string line = "dumpable " + std::to_string(prctl(PR_GET_DUMPABLE)) + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace
