// SPDX-License-Identifier: Apache-2.0
// What clearing memory costs a run, in its two parts:
// - the allocation functions: a block allocated, filled and given back, with the C library's
//   malloc and free against the wiping ones (which clear the whole block first), over the sizes
//   the HTTP and TLS libraries use (small texts up to the 100 KiB read buffer);
// - the end of the process: clearing the stack below the caller, once as much of it has been
//   used as a run uses, against using it alone (timed inside fresh children, median of many).
//   EndProcess does this and then clears the vector registers, a few instructions more.
// Usage: wipe_cost [children]
#include <alloca.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "guard/wipe.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::size_t, 8> kSizes = {24,   64,       200,      1024,
                                               4096, 16 << 10, 32 << 10, 100 << 10};

// Nanoseconds per block, allocated, filled and given back, over `rounds` of every size.
double nanosPerBlock(int rounds, bool wiping) {
  const Clock::time_point start = Clock::now();
  for (int round = 0; round < rounds; ++round) {
    for (const std::size_t size : kSizes) {
      void* block = wiping ? tarnel::WipingMalloc(size) : std::malloc(size);
      if (block == nullptr) std::exit(1);
      std::memset(block, round, size);
      asm volatile("" : : "r"(block) : "memory");
      if (wiping) {
        tarnel::WipingFree(block);
      } else {
        std::free(block);
      }
    }
  }
  const double nanos = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return nanos / (static_cast<double>(rounds) * kSizes.size());
}

// As deep as a run's stack goes (a get or put over HTTPS reaches about 150 KiB).
__attribute__((noinline)) void useStack() {
  constexpr std::size_t kDepth = std::size_t{150} << 10;
  void* area = alloca(kDepth);
  std::memset(area, 1, kDepth);
  asm volatile("" : : "r"(area) : "memory");
}

// Microseconds of using the stack, and clearing it after, median over `runs` fresh child
// processes (each clearing once, as a run does: the clearing takes the stack one page deeper).
double medianMicros(int runs, bool cleared) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
      const Clock::time_point start = Clock::now();
      useStack();
      if (cleared) tarnel::WipeDeadStack();
      const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      _exit(write(pipeEnds[1], &micros, sizeof micros) == sizeof micros ? 0 : 1);
    }
    close(pipeEnds[1]);
    double micros = 0;
    const bool read = ::read(pipeEnds[0], &micros, sizeof micros) == sizeof micros;
    close(pipeEnds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !read) std::exit(1);
    times.push_back(micros);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
  constexpr int kRounds = 20000;
  double plainBlock = 0;
  double wipingBlock = 0;
  double plainEnd = 0;
  double clearedEnd = 0;
  // Interleaved rounds, so that a change in the machine's load touches both alike.
  for (int round = 0; round < 5; ++round) {
    plainBlock += nanosPerBlock(kRounds, false);
    wipingBlock += nanosPerBlock(kRounds, true);
    plainEnd += medianMicros(runs / 5, false);
    clearedEnd += medianMicros(runs / 5, true);
  }
  std::printf(
      "wiping allocation: %.0f ns per block (%.0f ns with, %.0f ns without; blocks of 24 B to "
      "100 KiB, each filled)\n",
      (wipingBlock - plainBlock) / 5, wipingBlock / 5, plainBlock / 5);
  std::printf(
      "clearing the stack at exit (150 KiB used): %.1f us per run (%.1f us with, %.1f us "
      "without; median of %d children each)\n",
      (clearedEnd - plainEnd) / 5, clearedEnd / 5, plainEnd / 5, runs);
  return 0;
}
