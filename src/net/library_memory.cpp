// SPDX-License-Identifier: Apache-2.0
#include "net/library_memory.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstddef>

#include "wipe.h"

namespace tarnel {

namespace {

// The TLS library's allocation functions also receive the caller's source location.
void* tlsMalloc(std::size_t size, const char* /*file*/, int /*line*/) { return WipingMalloc(size); }

void* tlsRealloc(void* block, std::size_t size, const char* /*file*/, int /*line*/) {
  return WipingRealloc(block, size);
}

void tlsFree(void* block, const char* /*file*/, int /*line*/) { WipingFree(block); }

void* httpMalloc(std::size_t size) { return WipingMalloc(size); }
void httpFree(void* block) { WipingFree(block); }
void* httpRealloc(void* block, std::size_t size) { return WipingRealloc(block, size); }
char* httpStrdup(const char* text) { return WipingStrdup(text); }
void* httpCalloc(std::size_t count, std::size_t size) { return WipingCalloc(count, size); }

}  // namespace

bool WipeTlsLibraryMemory() {
  return CRYPTO_set_mem_functions(tlsMalloc, tlsRealloc, tlsFree) != 0;
}

bool InitHttpLibrary() {
  // Repeated calls only count up: the library is set up by the first.
  return curl_global_init_mem(CURL_GLOBAL_DEFAULT, httpMalloc, httpFree, httpRealloc, httpStrdup,
                              httpCalloc) == CURLE_OK;
}

}  // namespace tarnel
