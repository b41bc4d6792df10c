// SPDX-License-Identifier: Apache-2.0
#include "net/library_memory.h"

#include <openssl/crypto.h>

#include <cstddef>

#include "guard/wipe.h"

namespace tarnel {

namespace {

// The TLS library's allocation functions also receive the caller's source location.
void* tlsMalloc(std::size_t size, const char* /*file*/, int /*line*/) { return WipingMalloc(size); }

void* tlsRealloc(void* block, std::size_t size, const char* /*file*/, int /*line*/) {
  return WipingRealloc(block, size);
}

void tlsFree(void* block, const char* /*file*/, int /*line*/) { WipingFree(block); }

}  // namespace

bool WipeTlsLibraryMemory() {
  return CRYPTO_set_mem_functions(tlsMalloc, tlsRealloc, tlsFree) != 0;
}

}  // namespace tarnel
