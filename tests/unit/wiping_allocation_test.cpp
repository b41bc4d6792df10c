// SPDX-License-Identifier: Apache-2.0
// The program's allocation functions clear a block before it is given back. Seen through the
// allocator's habit of handing a just-freed block of the same size straight back out: where it
// does (not under AddressSanitizer, which keeps freed blocks aside), the block must come back
// cleared, but for the allocator's own bookkeeping at its start.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

namespace tarnel {
namespace {

constexpr std::size_t kSize = 4096;
// What the allocator may write into a free block for itself: two pointers' worth.
constexpr std::size_t kBookkeeping = 2 * sizeof(void*);

TEST(WipingAllocation, AFreedBlockHoldsNothingOfWhatWasInIt) {
  // A text as large as a secret may be, with its heap buffer.
  auto* text = new std::string(kSize, 'S');
  char* block = text->data();
  delete text;  // frees the buffer, then the string itself

  // Asks the allocator directly.
  const std::unique_ptr<char, decltype(&std::free)> again(
      static_cast<char*>(std::malloc(kSize + 1)), &std::free);
  ASSERT_NE(again, nullptr);
  if (again.get() != block) GTEST_SKIP() << "the allocator did not hand the block back";
  const char* rest = again.get() + kBookkeeping;
  const char* end = again.get() + kSize;
  EXPECT_TRUE(std::all_of(rest, end, [](char c) { return c == '\0'; }));
}

}  // namespace
}  // namespace tarnel
