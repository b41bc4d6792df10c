// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>

// Whether AddressSanitizer allocates: its blocks go back through its own free only.
#if defined(__SANITIZE_ADDRESS__)
#define TARNEL_SANITIZER_ALLOCATES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNEL_SANITIZER_ALLOCATES 1
#endif
#endif
#ifndef TARNEL_SANITIZER_ALLOCATES
#define TARNEL_SANITIZER_ALLOCATES 0
#endif

namespace tarnel {

// Clears `size` bytes at `data`, in a way the compiler cannot leave out as a dead store.
void Wipe(void* data, std::size_t size) noexcept;

// Clears the stack below the caller's frame, down to the deepest page it ever reached: what the
// calls that have returned left there.
void WipeDeadStack() noexcept;

// Ends the process with `status`, as _Exit does, after clearing what the calls that have
// returned left behind: the stack below the caller's frame, as deep as it ever reached (read
// buffers, short texts kept inside string objects, the libraries' own locals), and the vector
// registers, through which the C library's string functions copy their bytes. Nothing runs
// after the clearing that could put them back: no library call (a first call through the
// dynamic linker saves every register on the stack), only the system call itself.
[[noreturn]] void EndProcess(int status) noexcept;

// Allocation functions with the C library's contracts whose blocks are cleared, whole, before
// they are given back: by WipingFree, and by WipingRealloc when a block moves. They are handed
// to the HTTP, TLS and compression libraries, so that what those keep in their own buffers (the
// request as sent, the reply as received, the TLS records) is cleared too. Blocks come from the
// C library's allocator: each may be given to free(), and anything from malloc() to these.
// The program also puts WipingFree and WipingRealloc in the place of free and realloc for the
// whole process (see wiping_allocation.cpp), for the libraries that take no allocation functions.
void* WipingMalloc(std::size_t size) noexcept;
void* WipingCalloc(std::size_t count, std::size_t size) noexcept;
void* WipingRealloc(void* block, std::size_t size) noexcept;
void WipingFree(void* block) noexcept;
char* WipingStrdup(const char* text) noexcept;

}  // namespace tarnel
