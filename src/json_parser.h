// SPDX-License-Identifier: Apache-2.0
#pragma once

// The JSON parser's headers, for the records and the fuzz targets that check them.

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "wipe.h"

// The JSON parser's stacks start out as null pointers and grow by computing null + n first, which
// clang's pointer-overflow check reports (and, with recovery off, aborts on) although no memory
// is touched. The check is switched off for the parser's own functions only; the standard
// headers it uses are included above so that theirs keep it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

namespace tarnel {

// The parser's allocations, failing as every other allocation of the program fails: with
// std::bad_alloc (the library's own allocator returns a null pointer, which the parser writes
// through), and cleared before they are given back: the parser's stacks hold the texts it read.
struct JsonAllocator : rapidjson::CrtAllocator {
  static void* Malloc(size_t size) {
    if (size == 0) return nullptr;
    void* memory = WipingMalloc(size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  static void* Realloc(void* original, size_t /*originalSize*/, size_t newSize) {
    void* memory = WipingRealloc(original, newSize);
    if (memory == nullptr && newSize != 0) throw std::bad_alloc();
    return memory;
  }
  static void Free(void* block) { WipingFree(block); }
};

using JsonDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<JsonAllocator>,
                               JsonAllocator>;
using JsonReader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator>;

}  // namespace tarnel
