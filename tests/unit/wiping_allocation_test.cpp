// SPDX-License-Identifier: Apache-2.0
// free and realloc, which the program replaces for the whole process, clear a block before it
// is given back, and so does delete, which ends in free. Seen through the allocator's habit of
// handing a just-freed block of the same size straight back out: where it does (not under
// AddressSanitizer, which keeps freed blocks aside), the block must come back cleared, but for
// the allocator's own bookkeeping at its start.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {
namespace {

constexpr std::size_t kSize = 4096;
// What the allocator may write into a free block for itself: two pointers' worth.
constexpr std::size_t kBookkeeping = 2 * sizeof(void*);

// A block of kSize + 1 bytes filled with a secret, given back by the way under test; returns
// its address, taken before it was given back (the pointer itself is not used after).
using GiveBack = std::function<std::uintptr_t()>;

std::uintptr_t address(const void* block) { return reinterpret_cast<std::uintptr_t>(block); }

TEST(WipingAllocation, AGivenBackBlockHoldsNothingOfWhatWasInIt) {
  const std::vector<std::pair<const char*, GiveBack>> cases = {
      {"a string's buffer, by delete",
       [] {
         // A text as large as a secret may be, with its heap buffer.
         auto* text = new std::string(kSize, 'S');
         const std::uintptr_t block = address(text->data());
         delete text;  // frees the buffer, then the string itself
         return block;
       }},
      {"a library's block, by free",
       [] {
         auto* block = static_cast<char*>(std::malloc(kSize + 1));
         std::memset(block, 'S', kSize + 1);
         const std::uintptr_t where = address(block);
         std::free(block);
         return where;
       }},
      {"a library's block that realloc moved",
       [] {
         auto* block = static_cast<char*>(std::malloc(kSize + 1));
         std::memset(block, 'S', kSize + 1);
         const std::uintptr_t where = address(block);
         void* moved = std::realloc(block, 16 * kSize);
         EXPECT_NE(moved, nullptr);
         // Held apart from the freed block, so that the allocator does not merge them.
         static std::unique_ptr<void, decltype(&std::free)> keep(nullptr, &std::free);
         keep.reset(moved);
         return where;
       }},
  };
  for (const auto& [name, giveBack] : cases) {
    SCOPED_TRACE(name);
    const std::uintptr_t block = giveBack();
    // Asks the allocator directly.
    const std::unique_ptr<char, decltype(&std::free)> again(
        static_cast<char*>(std::malloc(kSize + 1)), &std::free);
    ASSERT_NE(again, nullptr);
    if (address(again.get()) != block) {
      GTEST_SKIP() << "the allocator did not hand the block back";
    }
    const char* rest = again.get() + kBookkeeping;
    const char* end = again.get() + kSize;
    EXPECT_TRUE(std::all_of(rest, end, [](char c) { return c == '\0'; }));
  }
}

}  // namespace
}  // namespace tarnel
