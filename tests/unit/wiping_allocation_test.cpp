// SPDX-License-Identifier: Apache-2.0
// The program's allocation functions, and those handed to the libraries, clear a block before it
// is given back. Seen through the allocator's habit of handing a just-freed block of the same
// size straight back out: where it does (not under AddressSanitizer, which keeps freed blocks
// aside), the block must come back cleared, but for the allocator's own bookkeeping at its start.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "guard/wipe.h"

namespace tarnel {
namespace {

constexpr std::size_t kSize = 4096;
// What the allocator may write into a free block for itself: two pointers' worth.
constexpr std::size_t kBookkeeping = 2 * sizeof(void*);

// A block of kSize + 1 bytes filled with a secret, given back by the way under test; returns
// where it was.
using GiveBack = std::function<char*()>;

TEST(WipingAllocation, AGivenBackBlockHoldsNothingOfWhatWasInIt) {
  const std::vector<std::pair<const char*, GiveBack>> cases = {
      {"a string's buffer, by delete",
       [] {
         // A text as large as a secret may be, with its heap buffer.
         auto* text = new std::string(kSize, 'S');
         char* block = text->data();
         delete text;  // frees the buffer, then the string itself
         return block;
       }},
      {"a library's block, by WipingFree",
       [] {
         auto* block = static_cast<char*>(WipingMalloc(kSize + 1));
         std::memset(block, 'S', kSize + 1);
         WipingFree(block);
         return block;
       }},
      {"a library's block that WipingRealloc moved",
       [] {
         auto* block = static_cast<char*>(WipingMalloc(kSize + 1));
         std::memset(block, 'S', kSize + 1);
         void* moved = WipingRealloc(block, 16 * kSize);
         EXPECT_NE(moved, nullptr);
         // Held apart from the freed block, so that the allocator does not merge them.
         static std::unique_ptr<void, decltype(&WipingFree)> keep(nullptr, &WipingFree);
         keep.reset(moved);
         return block;
       }},
  };
  for (const auto& [name, giveBack] : cases) {
    SCOPED_TRACE(name);
    char* block = giveBack();
    // Asks the allocator directly.
    const std::unique_ptr<char, decltype(&std::free)> again(
        static_cast<char*>(std::malloc(kSize + 1)), &std::free);
    ASSERT_NE(again, nullptr);
    if (again.get() != block) {
      GTEST_SKIP() << "the allocator did not hand the block back";
    }
    const char* rest = again.get() + kBookkeeping;
    const char* end = again.get() + kSize;
    EXPECT_TRUE(std::all_of(rest, end, [](char c) { return c == '\0'; }));
  }
}

}  // namespace
}  // namespace tarnel
