// SPDX-License-Identifier: Apache-2.0
// Every freed block that stays in the process is cleared before the C library takes it back, so
// that a library reading past a block of its own finds no secret in the one freed before. free
// and realloc are replaced for the whole process because that one place covers every block, with
// nothing to set up at start-up: the program's own (operator delete ends in free), every
// library's, whether or not it takes allocation functions (the HTTP/2 library does not), and the
// C library's. A block the C library mapped on its own goes back to the kernel whole, which
// clears it before any other use. Under AddressSanitizer, whose allocator stands in for the C
// library's, nothing is cleared.

#if defined(__SANITIZE_ADDRESS__)
#define TARNEL_SANITIZER_ALLOCATES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNEL_SANITIZER_ALLOCATES 1
#endif
#endif

#ifndef TARNEL_SANITIZER_ALLOCATES

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

// The C library's own free, which free() is otherwise.
extern "C" void __libc_free(void* block) noexcept;  // NOLINT(bugprone-reserved-identifier)

namespace {

// The C library keeps each block's size in the word before it, and marks a block it mapped on
// its own with the size's second bit.
bool mappedOnItsOwn(void* block) {
  std::size_t header = 0;
  std::memcpy(&header, static_cast<char*>(block) - sizeof header, sizeof header);
  constexpr std::size_t kMapped = 0x2;
  return (header & kMapped) != 0;
}

}  // namespace

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): the C library's own names
extern "C" void free(void* block) noexcept {
  if (block == nullptr) return;
  // The whole block as the allocator holds it, not only what was asked for. A block that the C
  // library mapped on its own (a large one) goes back to the kernel whole when freed, and the
  // kernel gives no page to anyone without clearing it first: clearing it here would only touch
  // every page of it once more. Everything else stays in the process, and is cleared.
  if (!mappedOnItsOwn(block)) {
    // What explicit_bzero does, without its call: a memset that the empty statement after it
    // keeps, since it may read the block. Every block of the run comes through here, and the
    // extra call, with its binding at the first, cost a run more than a hundredth.
    std::memset(block, 0, malloc_usable_size(block));
    asm volatile("" : : "r"(block) : "memory");
  }
  __libc_free(block);
}

extern "C" void* realloc(void* block, std::size_t size) noexcept {
  if (block == nullptr) return std::malloc(size);
  if (size == 0) {
    free(block);
    return nullptr;
  }
  // A block that is large enough, and not more than twice so, stays where it is (what lies past
  // `size` is cleared when it is freed). Otherwise the contents move and the old block is
  // cleared: the C library's realloc would leave it behind as it is.
  const std::size_t held = malloc_usable_size(block);
  if (size <= held && size >= held / 2) return block;
  void* moved = std::malloc(size);
  if (moved == nullptr) return nullptr;  // the old block stays valid, as with realloc
  std::memcpy(moved, block, size < held ? size : held);
  free(block);
  return moved;
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

#endif
