// SPDX-License-Identifier: Apache-2.0
// What clearing freed blocks costs: a block allocated, filled and given back, through the
// program's free (src/guard/wiping_allocation.cpp, linked in: it clears the whole block first)
// against the C library's own, over the sizes the HTTP and TLS libraries use (small texts up to
// the 100 KiB read buffer).
// Usage: wipe_cost
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The C library's free, which the program's free replaces.
extern "C" void __libc_free(void* block) noexcept;  // NOLINT(bugprone-reserved-identifier)

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::size_t, 8> kSizes = {24,   64,       200,      1024,
                                               4096, 16 << 10, 32 << 10, 100 << 10};

// Nanoseconds per block, allocated, filled and given back, over `rounds` of every size.
double nanosPerBlock(int rounds, bool wiping) {
  const Clock::time_point start = Clock::now();
  for (int round = 0; round < rounds; ++round) {
    for (const std::size_t size : kSizes) {
      void* block = std::malloc(size);
      if (block == nullptr) std::exit(1);
      std::memset(block, round, size);
      asm volatile("" : : "r"(block) : "memory");
      if (wiping) {
        std::free(block);
      } else {
        __libc_free(block);
      }
    }
  }
  const double nanos = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return nanos / (static_cast<double>(rounds) * kSizes.size());
}

}  // namespace

int main() {
  constexpr int kRounds = 20000;
  double plainBlock = 0;
  double wipingBlock = 0;
  // Interleaved rounds, so that a change in the machine's load touches both alike.
  for (int round = 0; round < 5; ++round) {
    plainBlock += nanosPerBlock(kRounds, false);
    wipingBlock += nanosPerBlock(kRounds, true);
  }
  std::printf(
      "wiping allocation: %.0f ns per block (%.0f ns with, %.0f ns without; blocks of 24 B to "
      "100 KiB, each filled)\n",
      (wipingBlock - plainBlock) / 5, wipingBlock / 5, plainBlock / 5);
  return 0;
}
