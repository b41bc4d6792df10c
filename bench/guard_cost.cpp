// SPDX-License-Identifier: Apache-2.0
// What the process guards cost a run: the time a fresh child process takes to set them up and
// end, against one that ends at once, median of many children each. Usage: guard_cost [runs]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "guard/process_guard.h"

namespace {

using Clock = std::chrono::steady_clock;

// Microseconds from fork to the child's end, median over `runs` children.
double medianMicros(int runs, bool guarded) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      if (guarded) {
        (void)tarnel::ForbidDumpsAndTracing();
        (void)tarnel::ForbidFileWrites();
      }
      _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) std::exit(1);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
  double plain = 0;
  double guarded = 0;
  // Interleaved rounds, so that a change in the machine's load touches both alike.
  for (int round = 0; round < 5; ++round) {
    plain += medianMicros(runs / 5, false);
    guarded += medianMicros(runs / 5, true);
  }
  std::printf(
      "process guards (no dumps, no tracing, no file writes): %.1f us per run "
      "(%.1f us with them, %.1f us without; median of %d children each)\n",
      (guarded - plain) / 5, guarded / 5, plain / 5, runs);
  return 0;
}
