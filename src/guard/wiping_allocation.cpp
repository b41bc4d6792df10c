// SPDX-License-Identifier: Apache-2.0
// The program's own memory is cleared before it is given back: these replace the global
// allocation functions, so that every block the program's C++ code frees (a string that held the
// data, the reply body or the base URL with its password, and every buffer such a string grew
// out of) is wiped first, on every path, early returns and failures included. Replacing them in
// one place covers what wiping each string by hand would miss: the buffers a growing string
// leaves behind. The HTTP, TLS and compression libraries allocate with functions of their
// own, which are handed the same wiping (see wipe.h); and free and realloc themselves are
// replaced for the whole process, for the libraries that take no such functions (the HTTP/2
// library, which keeps the request's headers) and the C library's own blocks. Not under
// AddressSanitizer, whose allocator stands in for the C library's.

#include <cstddef>
#include <cstdlib>
#include <new>

#include "guard/wipe.h"

namespace {

void* allocate(std::size_t size, std::size_t alignment) noexcept {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
  void* block = allocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void release(void* block) noexcept { tarnel::WipingFree(block); }

constexpr std::size_t kDefault = alignof(std::max_align_t);

}  // namespace

#if !TARNEL_SANITIZER_ALLOCATES
// The C library's malloc, calloc and aligned allocations stay its own: a block they give goes
// back through these, which hand it to the C library's free once cleared.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): the C library's own names
extern "C" void free(void* block) noexcept { tarnel::WipingFree(block); }
extern "C" void* realloc(void* block, std::size_t size) noexcept {
  return tarnel::WipingRealloc(block, size);
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
#endif

// NOLINTBEGIN(cert-dcl58-cpp,misc-new-delete-overloads): the replaceable global functions
void* operator new(std::size_t size) { return allocateOrThrow(size, kDefault); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, kDefault); }
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return allocate(size, kDefault);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return allocate(size, kDefault);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t& /*tag*/) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& /*tag*/) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { release(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t& /*tag*/) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t& /*tag*/) noexcept { release(block); }
void operator delete(void* block, std::align_val_t /*alignment*/) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t /*alignment*/) noexcept { release(block); }
void operator delete(void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  release(block);
}
void operator delete[](void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  release(block);
}
void operator delete(void* block, std::align_val_t /*alignment*/,
                     const std::nothrow_t& /*tag*/) noexcept {
  release(block);
}
void operator delete[](void* block, std::align_val_t /*alignment*/,
                       const std::nothrow_t& /*tag*/) noexcept {
  release(block);
}
// NOLINTEND(cert-dcl58-cpp,misc-new-delete-overloads)
